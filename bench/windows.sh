#!/bin/sh
# Windows benchmarks; $1 is the build folder. Offscreen, so no display is needed.
set -eu
export QT_QPA_PLATFORM=offscreen
bench="$1/bench/bench_windows"
echo "settings window, first open in a fresh process (10 runs; wall ms, then CPU ms of the UI thread):"
runs=$(for i in 1 2 3 4 5 6 7 8 9 10; do "$bench" --cold-settings 2>/dev/null; done)
echo "$runs" | awk '{ print $1 }' | sort -n | awk '{ v[NR] = $1 } END { printf "  wall: median %.1f, worst %.1f\n", v[int((NR + 1) / 2)], v[NR] }'
echo "$runs" | awk '{ print $2 }' | sort -n | awk '{ v[NR] = $1 } END { printf "  CPU:  median %.1f, worst %.1f\n", v[int((NR + 1) / 2)], v[NR] }'
"$bench" --benchmark_min_time=0.2
