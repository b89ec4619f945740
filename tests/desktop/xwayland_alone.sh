#!/usr/bin/env bash
# The show's hand-over of its window under Xwayland when no window manager maps it: an Xwayland of our own
# on a headless weston that runs none for it, first with no window manager at all (the show's own map
# request maps the window), then with one that takes the requests and answers none (idle-wm), where the
# show must give up waiting after its 2 s and map the window itself, override-redirect. Each time the
# window must appear, take Escape (the keyboard grab taken again) and end the show with 0.
# Usage: bash tests/desktop/xwayland_alone.sh BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../e2e/lib.sh"
build=$(cd "$1" && pwd)

start_seconds=20       # for weston and Xwayland to accept clients
window_seconds=60      # for the window to appear: the files are read and the device opens first
map_wait_ms=2000       # how long the show waits for a window manager to map its window

scratch=$(mktemp -d /tmp/quillmoor-xwayland-alone.XXXXXX)
run=$(make_run_folder "$build")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$scratch" "$run"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --width=1920 --height=1080 --socket=quillmoor-alone --idle-time=0 --log="$scratch/weston.log" \
  >/dev/null 2>&1 &
pids+=($!)
wait_until '[ -S "$XDG_RUNTIME_DIR/quillmoor-alone" ]' $start_seconds ||
  { echo "FAILED: weston did not start; its log ends:"; tail -n 20 "$scratch/weston.log" | sed 's/^/  /'; exit 1; }
WAYLAND_DISPLAY=quillmoor-alone Xwayland -displayfd 3 -nolisten tcp 3>"$scratch/display" >"$scratch/xwayland.log" 2>&1 &
pids+=($!)
wait_until '[ -s "$scratch/display" ]' $start_seconds ||
  { echo "FAILED: Xwayland did not start:"; tail -n 20 "$scratch/xwayland.log" | sed 's/^/  /'; exit 1; }
export DISPLAY=:$(head -n 1 "$scratch/display")
check "control: the X server is Xwayland, as the show tells it" yes \
  "$(xrandr --current 2>/dev/null | grep -q '^XWAYLAND' && echo yes || echo no)"
cd "$run"
echo "1024 768" > resolution.txt

# One show: its window appears within window_seconds, is override-redirect or not as $2 says, and Escape
# ends it with 0 within lib.sh's end_ms. $1 names the case. Leaves $window and $limit_ms.
run_show() {
  local what=$1 redirect=$2 started startup_ms
  started=$(now_us)
  SDL_AUDIODRIVER=dummy "$build/quillmoor" >/dev/null 2>"$scratch/stderr.log" &
  show=$!
  window=$(wait_for_window $window_seconds) || window=none
  startup_ms=$((($(now_us) - started) / 1000))
  check "$what: the show's window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
  echo "  $what: the window appeared ${startup_ms} ms after the show started"
  check "$what: it is override-redirect: $redirect" "$redirect" \
    "$(xwininfo -id "$window" 2>/dev/null | awk '/Override Redirect State:/ { print $4 }')"
  limit_ms=$end_ms
  xdotool key Escape
  wait_for_exit $show "$(seconds_of_ms $limit_ms)"
  check "$what: Escape ends the show with 0 within $limit_ms ms" 0 "$exit_status"
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
  [ -s "$scratch/stderr.log" ] && sed 's/^/  its stderr: /' "$scratch/stderr.log"
}

run_show "no window manager" no

"$build/idle-wm" >"$scratch/idle-wm.log" 2>&1 &
pids+=($!)
wait_until 'grep -q managing "$scratch/idle-wm.log"' $start_seconds
check "control: the window manager that maps nothing holds the redirect" yes \
  "$(grep -q managing "$scratch/idle-wm.log" && echo yes || echo no)"
run_show "a window manager that maps nothing" yes
# idle-wm logs the show's map request, which it leaves unanswered, and the show's own map after its wait.
read -r requested mapped <<<"$(awk -v w="$window" '$2 == w && $1 == "map-request" && !r { r = $3 }
  $2 == w && $1 == "mapped" && r && !m { m = $3 } END { print (r ? r : "none"), (m ? m : "none") }' "$scratch/idle-wm.log")"
waited_ms=$(awk -v r="$requested" -v m="$mapped" 'BEGIN { print (r == "none" || m == "none") ? "none" : int((m - r) * 1000) }')
echo "  the show mapped its window itself ${waited_ms} ms after its map request went unanswered"
# Both times are idle-wm's reading of the events, each late by its own scheduling: the wait must be well
# past half the show's (a show that did not wait maps at once) and no more than a limit's length over it.
check "it waited its ${map_wait_ms} ms for the window manager (more than half, less than $limit_ms ms more)" yes \
  "$([ "$waited_ms" != none ] && [ "$waited_ms" -gt $((map_wait_ms / 2)) ] &&
     [ "$waited_ms" -le $((map_wait_ms + limit_ms)) ] && echo yes || echo no)"

[ $failures -eq 0 ]
