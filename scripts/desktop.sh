#!/usr/bin/env bash
# A throw-away X desktop for the tests that run the program on the xcb platform:
# an Xvfb server with the openbox window manager, on a display that is free.
#   scripts/desktop.sh start DIR   starts them, prints the display (":N")
#   scripts/desktop.sh stop DIR    stops them
#   scripts/desktop.sh run CMD...  runs CMD on ORTAVIA_DESKTOP_DISPLAY when set,
#                                  else on a desktop of its own for the run
set -euo pipefail
cmd=$1; shift

start() {
  local dir=$1 n try
  mkdir -p "$dir"
  # A display number that no server holds (lock file, socket), away from the low
  # numbers that desktops and other sessions use.
  for n in $(shuf -i 200-899 -n 60); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    # The server is up once a client is served: its socket is there a moment
    # before it takes connections, and a client that comes then is refused.
    if ! ready 15 "$dir/xvfb.pid" xprop -display ":$n" -root _NET_SUPPORTING_WM_CHECK; then
      # Another server took the number meanwhile, or this one never came up.
      kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
      continue
    fi
    # The window manager is up once it has named itself on the root window; one
    # that ended without (it could not open the display) is started again.
    for try in 1 2 3; do
      DISPLAY=":$n" openbox >>"$dir/openbox.log" 2>&1 &
      echo $! >"$dir/openbox.pid"
      if ready 15 "$dir/openbox.pid" wm_named ":$n"; then
        echo ":$n"
        return 0
      fi
      kill "$(cat "$dir/openbox.pid")" 2>/dev/null || true
    done
    echo "desktop.sh: openbox did not come up on :$n within 15 seconds, three times:" >&2
    cat "$dir/openbox.log" >&2
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    return 1
  done
  echo "desktop.sh: no X display came up (60 display numbers tried)" >&2
  return 1
}

# Whether the window manager has named itself on the root window of the display.
wm_named() { xprop -display "$1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# ready SECONDS PIDFILE CMD...: waits, at most SECONDS, for CMD to succeed while
# the process in PIDFILE runs; false when it ended or the time ran out.
ready() {
  local seconds=$1 pidfile=$2 i
  shift 2
  for i in $(seq $((seconds * 20))); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$(cat "$pidfile")" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

stop() {
  local dir=$1 f
  for f in openbox xvfb; do
    if [ -f "$dir/$f.pid" ]; then kill "$(cat "$dir/$f.pid")" 2>/dev/null || true; fi
  done
  rm -rf "$dir"
}

case "$cmd" in
  start) start "$1" ;;
  stop) stop "$1" ;;
  run)
    # Listing a test program's cases needs no desktop.
    case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
    if [ -n "${ORTAVIA_DESKTOP_DISPLAY:-}" ]; then
      exec env DISPLAY="$ORTAVIA_DESKTOP_DISPLAY" "$@"
    fi
    dir=$(mktemp -d /tmp/ortavia-desktop.XXXXXX)
    trap 'stop "$dir"' EXIT
    display=$(start "$dir")
    env DISPLAY="$display" "$@"
    ;;
esac
