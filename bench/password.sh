#!/bin/sh
# Password hosts: the longest event-loop stall while 50 of them connect at once; $1 is the build
# folder. Runs in a private D-Bus session with a throwaway, unlocked keyring.
set -eu
build=$(cd "${1:-build}" && pwd)
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool missing: scripts/install-deps"; exit 1; }
done
session=$(mktemp -d)
trap 'rm -rf "$session"' EXIT
mkdir -m 700 "$session/data" "$session/runtime"
XDG_DATA_HOME="$session/data" XDG_RUNTIME_DIR="$session/runtime" dbus-run-session -- sh -c '
printf "ferrobay-bench" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
FERROBAY_KEYRING_READY=1 exec "$0/bench/bench_password"' "$build" 2>&1 | grep -v "Failed to set fd limit"
