#!/usr/bin/env bash
# Measures the real show on a Wayland desktop, through Xwayland: weston 10 with its desktop shell,
# nested in a 1920x1080 Xvfb screen (its x11 backend), so that a capture of that screen is what weston
# composes. Keys go in through weston's own input path: XTEST on the outer screen, which weston reads
# from its window there; a control client on Xwayland must receive one first, and stays open with the
# keyboard as a player's terminal would. For each way of ending (Escape, a window close, SIGINT,
# SIGTERM, SIGHUP, the show's own end) it checks that the output shows the show's own picture and
# nothing of the desktop, that the show ends within a second with the exit code it has on Xorg, and that
# the desktop's own picture is back within a second. Not part of ctest: the show does not pass it yet
# (docs/wayland.md has what it measured). GNOME's mutter 43, nested the same way, crashes on the
# engine's full-screen pointer grab and is left out (docs/wayland.md).
# Usage: bash tests/desktop/wayland.sh BUILD_DIR. QUILLMOOR_WAYLAND_CASES picks cases (default: all six);
# with QUILLMOOR_WAYLAND_KEEP=FOLDER the pictures of a failed case are kept there.
set -uo pipefail
source "$(dirname "$0")/../e2e/lib.sh"
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

output=1920x1080
end_seconds=1          # how soon Escape, a close or a signal must end the show
restore_seconds=1      # how soon after the show's end the desktop's own picture must be back
window_seconds=60      # for the window to appear: the stage is built first
picture_seconds=60     # for the show's first frame to reach the output
full_show_seconds=120  # for a whole show to end by itself, its building included, on a slow machine
start_seconds=20       # for Xvfb, weston and Xwayland to accept clients
cell=40                # pixels: the side of the squares in which pictures are compared
same_level=4           # percent: a square this close to another picture's shows the same thing
differ_level=12        # percent: a square this far from the desktop shows something else

scratch=$(mktemp -d /tmp/quillmoor-wayland.XXXXXX)
run=$(make_run_folder "$build")
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch" "$run"
}
trap finish EXIT

# Waits up to $2 seconds for the command $1 to succeed.
wait_until() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

Xvfb -displayfd 3 -screen 0 ${output}x24 -nolisten tcp 3>"$scratch/outer" >/dev/null 2>&1 &
pids+=($!)
wait_until '[ -s "$scratch/outer" ]' $start_seconds || { echo "FAILED: Xvfb did not start"; exit 1; }
outer=:$(head -n 1 "$scratch/outer")

mkdir -m 700 "$scratch/runtime"
# The pixman renderer: with the GL one (llvmpipe) on Xvfb, weston's output was seen to stop updating.
XDG_RUNTIME_DIR="$scratch/runtime" DISPLAY=$outer weston --backend=x11-backend.so --xwayland --use-pixman \
  --config="$here/weston.ini" --width=${output%x*} --height=${output#*x} \
  --socket=quillmoor-wayland --log="$scratch/weston.log" >/dev/null 2>&1 &
pids+=($!)
wait_until 'grep -q "xserver listening on display" "$scratch/weston.log" 2>/dev/null' $start_seconds ||
  { echo "FAILED: weston did not start; its log ends:"; tail -n 20 "$scratch/weston.log" | sed 's/^/  /'; exit 1; }
export DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$scratch/weston.log" | tail -n 1)
echo "weston on $outer, its Xwayland on $DISPLAY"
cd "$run"

now_us() { echo "${EPOCHREALTIME/./}"; }
outer_key() { DISPLAY=$outer xdotool key "$1"; }
capture() { DISPLAY=$outer timeout 20 import -window root "$1"; }

# The percentage of $cell-pixel squares in which pictures $1 and $2 differ by more than $3 percent on
# average, within the rows $4 (as HEIGHTxTOP, e.g. 40x0; the whole picture if left out).
squares_differing() {
  local rows=${4:-}
  local crop=() height=${output#*x}
  [ -n "$rows" ] && { crop=(-crop "${output%x*}x${rows%x*}+0+${rows#*x}" +repage); height=${rows%x*}; }
  convert "$1" "${crop[@]}" "$2" "${crop[@]}" -compose difference -composite -colorspace gray \
    -scale "$((${output%x*} / cell))x$((height / cell))!" -threshold "$3%" -format '%[fx:round(100*mean)]' info:
}

# The control: a plain X client on Xwayland, mapped and so given the keyboard by weston, must receive
# a key pressed on the outer screen. Without it, a show that ignores Escape would prove nothing. It
# stays open with the keyboard, as a player's terminal would: each show must take the keyboard from it.
xev -event keyboard >"$scratch/xev.log" 2>&1 &
pids+=($!)
wait_until 'xdotool search --onlyvisible --name "^Event Tester$" >/dev/null 2>&1' 10
sleep 0.5
outer_key Escape
wait_until 'grep -q "keysym 0xff1b, Escape" "$scratch/xev.log"' 5
check "control: an X client on Xwayland receives Escape pressed on the outer screen" yes \
  "$(grep -q 'keysym 0xff1b, Escape' "$scratch/xev.log" && echo yes || echo no)"

desktop="$scratch/desktop.png"
capture "$desktop"

# One show at 1024x768 (4:3 on the 16:9 output), ended by $1 (or by itself, for "end").
run_case() {
  local how=$1 expected=0 asked took show window during="$scratch/$1-during.png" after="$scratch/$1-after.png"
  local failures_before=$failures
  echo "1024 768" > resolution.txt
  env --default-signal=INT,TERM,HUP SDL_AUDIODRIVER=dummy "$build/quillmoor" >/dev/null 2>stderr.log &
  show=$!
  window=$(wait_for_window $window_seconds) || window=none
  check "$how: the show's window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
  # The first frame: most of the output no longer shows the desktop.
  local deadline=$((SECONDS + picture_seconds)) changed=0
  while [ $SECONDS -lt $deadline ] && kill -0 $show 2>/dev/null; do
    capture "$during"
    changed=$(squares_differing "$desktop" "$during" $differ_level)
    [ "$changed" -ge 90 ] && break
    sleep 0.5
  done
  # Frozen for a moment, the show's own picture (read from Xwayland, brought to the output's size) must
  # be what the output shows, square by square: any panel or desktop left over it differs.
  if kill -STOP $show 2>/dev/null; then
    sleep 0.5
    capture "$during"
    timeout 20 import -window "$window" "$scratch/own.png" 2>/dev/null
    kill -CONT $show
    convert "$scratch/own.png" -resize "$output!" "$scratch/own.png"
    check "$how: the output shows the show's own picture in every square" 0 \
      "$(squares_differing "$scratch/own.png" "$during" $same_level)"
    check "$how: ... in the panel's rows too" 0 "$(squares_differing "$scratch/own.png" "$during" $same_level 40x0)"
  else
    fail "$how: the show ended before its picture could be compared"
  fi

  if [ "$how" = end ]; then
    wait_for_exit $show $full_show_seconds
    asked=$(now_us)
  else
    asked=$(now_us)
    case $how in
      Escape) outer_key Escape ;;
      close) "$build/wm-close" "$window" ;;
      SIG*) kill -s "$how" $show ;;
    esac
    wait_for_exit $show $end_seconds
    [ "$how" = "${how#SIG}" ] || expected=$((128 + $(kill -l "${how#SIG}")))
  fi
  took=$((($(now_us) - asked) / 1000))
  check "$how: the show ends with $expected" "$expected" "$exit_status"
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
  echo "  $how: ended ${took} ms after $([ "$how" = end ] && echo "its own end" || echo "it was asked")"
  check "$how: the window is gone" "" "$(xdotool search --name '^Quillmoor$' 2>/dev/null)"
  # Back to the desktop's own picture within a second of asking (or of the show's own end), nothing of
  # the show left on it.
  local back=100 deadline=$((asked + restore_seconds * 1000000))
  while capture "$after"; back=$(squares_differing "$desktop" "$after" $same_level); [ "$back" != 0 ] &&
    [ "$(now_us)" -lt $deadline ]; do sleep 0.1; done
  took=$((($(now_us) - asked) / 1000))
  check "$how: the desktop's own picture is back within ${restore_seconds}s" 0 "$back"
  echo "  $how: the desktop's picture was back ${took} ms after $([ "$how" = end ] && echo "its own end" || echo "it was asked")"
  if [ $failures -ne $failures_before ]; then
    sed 's/^/  its stderr: /' stderr.log
    [ -n "${QUILLMOOR_WAYLAND_KEEP:-}" ] && cp "$during" "$after" "$scratch/own.png" "$QUILLMOOR_WAYLAND_KEEP/"
  fi
}

for how in ${QUILLMOOR_WAYLAND_CASES:-Escape close SIGINT SIGTERM SIGHUP end}; do run_case "$how"; done

[ $failures -eq 0 ]
