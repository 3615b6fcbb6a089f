#!/bin/sh
# One list_tunnels / find_route call over 1,000 hosts without the port probe, and the probe alone.
# Usage: bench/mcp-tools.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
"$build/bench/bench_mcp" --benchmark_min_time=0.5
