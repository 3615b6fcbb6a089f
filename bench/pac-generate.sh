#!/bin/sh
# PAC generation for 1,000 hosts x 10 patterns (goal: under 5 ms). Usage: pac-generate.sh BUILD
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
"$build/bench/bench_pac_generate" --benchmark_min_time=0.5 --benchmark_repetitions=8 \
    --benchmark_report_aggregates_only=true "$@"
