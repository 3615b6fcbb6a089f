#!/bin/sh
# ferrobay --headless from outside: spawn -> the real PAC answered on port 18087, and SIGTERM ->
# exit, with 1,000 hosts x 10 rules (none connecting at start) against an empty host list in
# the same run; the start both with the PAC kept from the previous start (the usual case) and
# with nothing kept (the first start after a change); the exit also against a process that only
# serves the PAC. Medians, as the machine is shared.
# Usage: headless.sh BUILD [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-30}
driver="$build/bench/headless_driver"
[ -x "$driver" ] || { echo "build with -DFERROBAY_BUILD_BENCH=ON first ($driver missing)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
unset DISPLAY WAYLAND_DISPLAY
for name in empty large; do
    mkdir -p "$work/$name/data/Ferrobay" "$work/$name/config" "$work/$name/state"
done
"$build/bench/bench_hostjson" --write "$work/large.json"
python3 - "$work/large.json" "$work/large/data/Ferrobay/hosts.json" <<'PY'
import json, sys
hosts = json.load(open(sys.argv[1]))
for host in hosts:
    host["connectOnStartup"] = False
open(sys.argv[2], "w").write(json.dumps(hosts, separators=(",", ":"), ensure_ascii=False))
PY
echo "hosts.json: $(wc -c < "$work/large/data/Ferrobay/hosts.json") bytes, 1,000 hosts x 10 rules; $runs runs each"

with_home() {
    home="$work/$1"
    shift
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        XDG_CACHE_HOME="$home/cache" "$@"
}

printf 'empty list, start:   '; with_home empty "$driver" start "$runs" 18087 "$build/src/ferrobay" --headless
printf '1,000 hosts, start:  '; with_home large "$driver" start "$runs" 18087 "$build/src/ferrobay" --headless
printf '1,000 hosts, start, nothing kept: '
with_home large env XDG_CACHE_HOME=/dev/null/cache "$driver" start "$runs" 18087 "$build/src/ferrobay" --headless
printf 'empty list, exit:    '; with_home empty "$driver" exit "$runs" 18087 "$build/src/ferrobay" --headless
printf '1,000 hosts, exit:   '; with_home large "$driver" exit "$runs" 18087 "$build/src/ferrobay" --headless
# A plain process for comparison: the same driver, with a stand-in that only serves the PAC.
printf 'PAC server alone, exit: '; with_home empty "$driver" exit "$runs" 18087 "$build/bench/bench_pac_server" 18087 /dev/null

# Idle: the process with 1,000 hosts left alone for 5 s after start-up.
home="$work/large"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    "$build/src/ferrobay" --headless 2>/dev/null &
pid=$!
sleep 2
before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
sleep 5
after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "idle CPU over 5 s with 1,000 hosts: $((after - before)) ticks of $(getconf CLK_TCK)/s"
