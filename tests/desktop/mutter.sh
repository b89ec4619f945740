#!/usr/bin/env bash
# The real show on GNOME's compositor, mutter 43, through its Xwayland. mutter runs headless with a
# 1920x1080 virtual monitor: its native backend, the one a GNOME session uses. (Nested in an X screen it
# crashes the moment the engine confines its pointer grab to the full-screen window, a fault of the
# nested backend alone; docs/wayland.md.) With no outer screen, both ends of the test go through mutter's
# own interfaces on a private session bus, as GNOME's remote-desktop and screen-recording tools do: keys
# through a RemoteDesktop session's virtual keyboard (tests/desktop/mutter_keys.py), the composed output
# through a ScreenCast session read from a private PipeWire (tests/desktop/mutter_screen.py). Nothing is
# injected into Xwayland. The cases are tests/desktop/compositor_cases.sh.
# Usage: bash tests/desktop/mutter.sh BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/compositor_cases.sh"
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

output=1920x1080
start_seconds=30       # for the session bus, PipeWire, mutter and its Xwayland to accept clients
python=/usr/bin/python3  # Debian's, which has python3-gi

open_scratch mutter

# Xwayland refuses to start when the shared X socket folder is not the usual world-writable sticky one.
if [ "$(stat -c %a /tmp/.X11-unix 2>/dev/null)" != 1777 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  else
    echo "SKIPPED: /tmp/.X11-unix is not mode 1777, which mutter's Xwayland needs; only root may mend it"
    exit 77
  fi
fi

export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$scratch/bus" >/dev/null 2>&1 &
pids+=($!)
wait_until '[ -s "$scratch/bus" ]' $start_seconds || { echo "FAILED: the session bus did not start"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/bus")

pipewire >"$scratch/pipewire.log" 2>&1 &
pids+=($!)
wait_until '[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]' $start_seconds ||
  { echo "FAILED: PipeWire did not start"; tail -n 20 "$scratch/pipewire.log"; exit 1; }
wireplumber >"$scratch/wireplumber.log" 2>&1 &
pids+=($!)

# Settings from memory: no user's GNOME settings, and nothing written to any.
GSETTINGS_BACKEND=memory mutter --headless --wayland --virtual-monitor "$output" >"$scratch/mutter.log" 2>&1 &
mutter=$!
pids+=($mutter)
wait_until 'ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* >/dev/null 2>&1 && pgrep -P $mutter -x Xwayland >/dev/null' \
  $start_seconds || { echo "FAILED: mutter and its Xwayland did not start; its log ends:";
                      tail -n 20 "$scratch/mutter.log" | sed 's/^/  /'; exit 1; }
export XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
export DISPLAY=$(ps -o args= -p "$(pgrep -P $mutter -x Xwayland)" | grep -o ' :[0-9]*' | head -n 1 | tr -d ' ')
wait_until 'xdpyinfo >/dev/null 2>&1' $start_seconds || { echo "FAILED: mutter's Xwayland does not answer"; exit 1; }
echo "mutter headless, its Xwayland on $DISPLAY"

mkdir "$scratch/screen"
"$python" "$here/mutter_screen.py" "$scratch/screen" >"$scratch/screen.log" 2>&1 &
pids+=($!)
wait_until 'grep -q "^recording" "$scratch/screen.log"' $start_seconds ||
  { echo "FAILED: mutter's screen could not be recorded:"; tail -n 20 "$scratch/screen.log" | sed 's/^/  /'; exit 1; }
cd "$run"

# A fresh virtual keyboard's first press reaches no window as a press, so Shift goes first. The key client
# holds its session a moment after the last key; it is left to finish on its own, so that the time the
# show takes to end is not the client's.
press() {
  local keysym
  case $1 in
    Escape) keysym=ff1b ;;
    *) echo "press: no keysym known for $1" >&2; return 1 ;;
  esac
  "$python" "$here/mutter_keys.py" 0.2 ffe1 "$keysym" >"$scratch/keys.log" &
  pids+=($!)
  if ! wait_until 'grep -q "^pressed 0x$keysym " "$scratch/keys.log"' $start_seconds; then
    fail "mutter's virtual keyboard pressed $1; its client said:"
    sed 's/^/  /' "$scratch/keys.log"
    pressed_at=$(now_us)
    return 1
  fi
  pressed_at=$(awk -v key="0x$keysym" '$2 == key { printf "%.0f", $NF * 1e6 }' "$scratch/keys.log")
  if ! [[ "$pressed_at" =~ ^[0-9]+$ ]]; then
    fail "the time of the press of $1 could not be read ('$pressed_at'); its client said:"
    sed 's/^/  /' "$scratch/keys.log"
    pressed_at=$(now_us)
  fi
  local kept_ms
  kept_ms=$(awk -v key="0x$keysym" '$2 == key { print $4 }' "$scratch/keys.log")
  [[ "$kept_ms" =~ ^[0-9]+$ ]] && [ "$kept_ms" -gt 100 ] && echo "  mutter took the press of $1 only $kept_ms ms after it was asked"
  return 0
}

# The newest frame mutter has sent that is whole on disk (a PNG ends with its IEND chunk). mutter sends
# a frame whenever the picture changes, so the newest is what the monitor shows. Copied as it is when a
# PNG is asked for, the quickest.
capture_format=png
capture() {
  local frame
  for frame in $(ls -t "$scratch/screen"/*.png 2>/dev/null | head -n 2); do
    if tail -c 8 "$frame" | grep -q IEND; then
      if [ "${1##*.}" = png ]; then cp "$frame" "$1"; else convert "$frame" "$1"; fi
      return
    fi
  done
  return 1
}

start_control_client
run_cases

check "mutter still runs after the shows" yes "$(kill -0 $mutter 2>/dev/null && echo yes || echo no)"
[ $failures -eq 0 ]
