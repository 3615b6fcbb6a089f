#!/bin/sh
# What recognising failed forwards adds to the log path; $1 is the build folder.
set -eu
"$1/bench/bench_forward_failures" --benchmark_min_time=0.3 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true
