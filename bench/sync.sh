#!/bin/sh
# Folder sync benchmarks; $1 is the build folder.
set -eu
"$1/bench/bench_sync" --benchmark_min_time=0.5
