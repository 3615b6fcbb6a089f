#!/bin/sh
# Installs a build into a temporary prefix and checks what lands where, then starts the
# installed executable (desktop mode, offscreen, with a password host that starts with it) and
# checks that its UI library and keyring module are loaded from its own folder and nowhere
# else. $1 is the build folder.
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
prefix="$work/usr"
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in lib/ferrobay/ferrobay lib/ferrobay/libferrobay-ui.so lib/ferrobay/libferrobay-keyring.so \
            lib/ferrobay/libferrobay-sleep.so share/applications/ferrobay.desktop \
            share/icons/hicolor/scalable/apps/ferrobay.svg; do
    [ -f "$prefix/$file" ] || fail "missing $file"
done
[ -x "$prefix/lib/ferrobay/ferrobay" ] || fail "lib/ferrobay/ferrobay is not executable"
[ -L "$prefix/bin/ferrobay" ] || fail "bin/ferrobay is not a link"
[ "$(readlink "$prefix/bin/ferrobay")" = "../lib/ferrobay/ferrobay" ] || fail "bin/ferrobay points elsewhere"
grep -qx 'Exec=ferrobay' "$prefix/share/applications/ferrobay.desktop" || fail "menu entry does not run ferrobay"
grep -qx 'Icon=ferrobay' "$prefix/share/applications/ferrobay.desktop" || fail "menu entry names no icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/ferrobay.desktop" || fail "menu entry does not validate"
fi
# No path of the build folder may be compiled into what is shipped (debug information aside).
for binary in "$prefix"/lib/ferrobay/*; do
    objcopy --strip-debug "$binary" "$work/stripped"
    if grep -aq "$build" "$work/stripped"; then fail "$(basename "$binary") names the build folder $build"; fi
done

# Start it from the command in bin, from a fresh home.
home="$work/home"
mkdir -p "$home/.local/share/Ferrobay" "$home/run"
chmod 700 "$home/run"
cat > "$home/.local/share/Ferrobay/hosts.json" <<'JSON'
[{"id":"7A0C1A52-3D1B-4E8B-9F6A-2C7E4B1D9A10","name":"Password host","hostname":"127.0.0.1","port":1,"username":"nobody","authMethod":"Password","connectOnStartup":true,"forwardingRules":[]}]
JSON
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" DBUS_SESSION_BUS_ADDRESS=disabled: \
DISPLAY=:ferrobay-check QT_QPA_PLATFORM=offscreen LD_DEBUG=files \
    timeout -s TERM 4 "$prefix/bin/ferrobay" >"$work/out" 2>&1 || true
loaded() { grep -E "file=[^ ]*$1 .*generating link map" "$work/out" | sed -E 's/.*file=([^ ;]+).*/\1/' | sort -u; }
ui=$(loaded libferrobay-ui.so)
keyring=$(loaded libferrobay-keyring.so)
[ "$ui" = "$prefix/lib/ferrobay/libferrobay-ui.so" ] || fail "UI library loaded from '${ui:-nowhere}'"
[ "$keyring" = "$prefix/lib/ferrobay/libferrobay-keyring.so" ] || fail "keyring module loaded from '${keyring:-nowhere}'"
echo "check-install: layout and module lookup are right"
