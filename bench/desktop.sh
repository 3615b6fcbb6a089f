#!/bin/sh
# Desktop benchmarks; $1 is the build folder.
#  - 1,000 hosts offscreen: main window open time, longest event-loop turn while scrolling,
#    searching and typing in the editor;
#  - the real desktop process with 1,000 hosts under Xvfb: resident memory once its window shows;
#  - the tool server and headless mode: no Qt Gui or Widgets mapped.
set -eu
build=$(cd "${1:-build}" && pwd)
[ -x "$build/bench/desktop_bench" ] || { echo "build with -DFERROBAY_BUILD_BENCH=ON first"; exit 1; }
"$build/bench/desktop_bench" 1000

home=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$home"; }
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$home/data/Ferrobay" "$home/config/Ferrobay"
printf '[General]\nautoUpdate=false\n' > "$home/config/Ferrobay/com.ferrobay.app.conf"
"$build/bench/desktop_bench" --write-hosts "$home/data/Ferrobay/hosts.json" 1000

gui_libs() { grep -c -e 'libQt6Gui' -e 'libQt6Widgets' "/proc/$1/maps" || true; }

# Tool server: answer initialize, then look at its mappings.
fifo="$home/in"; mkfifo "$fifo"
"$build/src/ferrobay" --mcp < "$fifo" > "$home/mcp.out" 2>/dev/null & mcp=$!; pids="$pids $mcp"
exec 3> "$fifo"
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"b","version":"1"}}}' >&3
i=0; while ! grep -q '"id":1' "$home/mcp.out" 2>/dev/null && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
echo "--mcp: Qt Gui/Widgets mappings: $(gui_libs $mcp)"
exec 3>&-
wait $mcp 2>/dev/null || true

"$build/src/ferrobay" --headless 2> "$home/headless.err" & headless=$!; pids="$pids $headless"
i=0; while ! grep -q 'running headless' "$home/headless.err" && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
echo "--headless (1,000 hosts): Qt Gui/Widgets mappings: $(gui_libs $headless), resident $(grep VmRSS /proc/$headless/status | tr -s ' ' | cut -d' ' -f2-)"
kill $headless; wait $headless 2>/dev/null || true

if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null; then
    Xvfb -displayfd 4 -nolisten tcp -screen 0 1280x800x24 4> "$home/display" 2>/dev/null & xvfb=$!; pids="$pids $xvfb"
    i=0; while [ ! -s "$home/display" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
    export DISPLAY=":$(cat "$home/display")"
    "$build/src/ferrobay" 2>/dev/null & desktop=$!; pids="$pids $desktop"
    i=0; while ! xwininfo -root -tree | grep -q '"Ferrobay"' && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
    sleep 2
    echo "desktop (1,000 hosts, window shown): resident $(grep VmRSS /proc/$desktop/status | tr -s ' ' | cut -d' ' -f2-)"
    kill $desktop; wait $desktop 2>/dev/null || true
else
    echo "no Xvfb/xwininfo: desktop memory not measured"
fi
