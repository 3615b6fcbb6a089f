#!/bin/sh
# Self-update benchmarks; $1 is the build folder.
set -eu
"$1/bench/bench_update" --benchmark_min_time=0.5
