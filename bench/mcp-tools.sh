#!/bin/sh
# One list_tunnels / find_route call over 1,000 hosts x 10 rules, with the configuration kept
# and read anew, with and without the port probe; the native probe against lsof. Medians of 5.
# Usage: bench/mcp-tools.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
"$build/bench/bench_mcp" --benchmark_min_time=0.3 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@" | grep -v -e '_mean ' -e '_stddev ' -e '_cv '

