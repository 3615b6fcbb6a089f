#!/bin/sh
# Decoding and encoding the host list at 1,000 hosts x 10 rules (2.5 MB), each against its
# references in the same run: Qt's JSON and Python's json module on the same file. Medians of
# repeated runs, since the machine is shared. Usage: hostjson.sh BUILD
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$build/bench/bench_hostjson" --write "$work/hosts.json"
echo "hosts.json: $(wc -c < "$work/hosts.json") bytes"
"$build/bench/bench_hostjson" --benchmark_min_time=0.3 --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true | grep -e Benchmark -e _median
python3 - "$work/hosts.json" <<'PY'
import json, sys, time, statistics
text = open(sys.argv[1], "rb").read()
data = json.loads(text)
def median_ms(fn, n=15):
    times = []
    for _ in range(n):
        t = time.process_time()
        fn()
        times.append((time.process_time() - t) * 1000)
    return statistics.median(times)
print("python json.loads  %.1f ms CPU (median of 15)" % median_ms(lambda: json.loads(text)))
print("python json.dumps  %.1f ms CPU (median of 15)" % median_ms(lambda: json.dumps(data, separators=(",", ":"), ensure_ascii=False)))
PY
