#!/bin/sh
# Time from process start to the answer to `initialize`: ferrobay --mcp against a minimal server
# on the official MCP TypeScript SDK (installed into bench/node_modules on first use).
# Usage: bench/mcp-startup.sh BUILD_DIR [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
driver="$build/bench/mcp_startup_driver"
[ -x "$driver" ] || { echo "build with -DFERROBAY_BUILD_BENCH=ON first ($driver missing)"; exit 1; }

# An empty home: initialize must not depend on (or touch) the user's configuration.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
unset DISPLAY WAYLAND_DISPLAY

printf 'ferrobay --mcp        '
"$driver" "$runs" "$build/src/ferrobay" --mcp
printf 'Qt Core+Network floor '
"$driver" "$runs" "$build/bench/mcp_reference_server"

if ! command -v node >/dev/null 2>&1; then
    echo "node is not installed; no SDK comparison"
    exit 0
fi
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
    (cd "$here" && npm install --no-save --no-package-lock --silent @modelcontextprotocol/sdk@1 >/dev/null 2>&1) \
        || { echo "could not install the MCP TypeScript SDK; no SDK comparison"; exit 0; }
fi
sdk_runs=$((runs / 4 > 20 ? runs / 4 : 20))
printf 'TypeScript SDK server '
"$driver" "$sdk_runs" node "$here/mcp-sdk-server.mjs"
