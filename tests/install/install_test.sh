#!/usr/bin/env bash
# cmake --install into a fresh prefix (with a space in its name): the launcher,
# the program, the driver list of the embedded default, the desktop entry and
# its icon, each where the launcher and the desktop look for it.
#   install_test.sh BUILD_DIR CMAKE
set -euo pipefail
build=$1 cmake=$2
tmp=$(mktemp -d /tmp/ortavia-install.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/the prefix"
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; exit 1; }

launcher="$prefix/bin/ortavia"
program="$prefix/libexec/ortavia/ortavia"
for f in "$launcher" "$program"; do
  [ -x "$f" ] || fail "$f is not there or not executable"
done
# The launcher is the source tree's scripts/run.sh, which finds the program beside it.
[ -f "$launcher" ] && head -c 2 "$launcher" | grep -q '#!' || fail "the launcher is no script"
# Every library the program needs is found without the build folder.
if [ -x "$program" ]; then
  missing=$(ldd "$program" | grep "not found" || true)
  [ -z "$missing" ] || fail "libraries not found: $missing"
  ! ldd "$program" | grep -q "$build" || fail "the program still loads from the build folder"
fi

# The driver list the launcher points unixODBC at names the SQLite driver, and
# its file is there.
odbc="$prefix/libexec/ortavia/odbc"
[ -f "$odbc/odbc.ini" ] || fail "no $odbc/odbc.ini"
driver=$(ODBCSYSINI="$odbc" odbcinst -q -d -n SQLite3 2>/dev/null | sed -n 's/^Driver=//p')
if [ -z "$driver" ]; then
  fail "the installed driver list names no SQLite3 driver"
elif [ ! -f "$driver" ]; then
  fail "the SQLite3 driver $driver is not there"
fi

# The desktop entry starts the launcher by its full path and shows the icon.
entry="$prefix/share/applications/ortavia.desktop"
if [ -f "$entry" ]; then
  grep -qx '\[Desktop Entry\]' "$entry" || fail "no [Desktop Entry] group"
  grep -qx 'Type=Application' "$entry" || fail "not an application"
  grep -qx "Exec=\"$launcher\"" "$entry" || fail "Exec does not name $launcher: $(grep ^Exec= "$entry")"
  grep -qx 'Icon=ortavia' "$entry" || fail "Icon is not ortavia"
else
  fail "no desktop entry $entry"
fi
icon="$prefix/share/icons/hicolor/32x32/apps/ortavia.png"
if [ -f "$icon" ]; then
  # PNG signature, then the IHDR width and height: 32 x 32.
  [ "$(od -An -tx1 -N24 "$icon" | tr -d ' \n')" = "89504e470d0a1a0a0000000d494844520000002000000020" ] ||
    fail "$icon is not a 32x32 PNG"
else
  fail "no icon $icon"
fi
exit $failed
