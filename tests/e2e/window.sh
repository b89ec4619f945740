#!/usr/bin/env bash
# The real show as a window: its size and caption, Escape and a window-manager close end it with 0,
# SIGINT, SIGTERM and SIGHUP end it as killed by that signal, also when they come while its files are
# read, its device opens or its stage is built (that the device was released first shows on a desktop
# whose mode it changed: desktop.sh); a display that is not set, cannot be reached or refuses the show
# gives one line and exit 1; with or without an audio output it keeps drawing frames.
# Usage: window.sh BUILD_DIR. Starts its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"
run=$(make_run_folder "$build")
scratch=$(mktemp -d /tmp/quillmoor-window.XXXXXX)
others=()
cleanup() {
  local pid
  for pid in "${others[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$run" "$scratch"
}
trap cleanup EXIT
cd "$run"

window_seconds=20      # for the window to appear
frames_seconds=10      # for two pictures of the window a moment apart to differ, once it is there
frame_gap=0.3          # seconds between those two pictures: several frames at any frame rate seen here
no_sound_line="^quillmoor: no sound output could be opened.*; the show runs silently$"  # a pattern

# Starts the show in the background with the given environment; sets $show to its pid and $started to
# the moment, in microseconds.
start_show() {
  started=$(now_us)
  env "$@" "$build/quillmoor" >>"$run/show.log" 2>"$run/stderr.log" &
  show=$!
}

# Waits for the show's window and checks that it appeared; sets $window (or "none") and $startup_ms.
await_window() {
  window=$(wait_for_window $window_seconds) || window=none
  startup_ms=$((($(now_us) - started) / 1000))
  check "$1: the window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
}

# Ends the show the way $1 names (Escape, close, SIGINT, SIGTERM, SIGHUP) and checks that it ends with
# its status within the limit, and that its window left the screen while it still ran, soon after its
# last frame (lib.sh's window_left).
end_and_check() {
  local how=$1 asked took
  watch_window_leave "$window" $show $((end_ms / 1000 + 2))
  asked=$(now_us)
  case $how in
    Escape) xdotool windowfocus --sync "$window" key Escape ;;
    close) "$build/wm-close" "$window" ;;
    SIG*) kill -s "$how" $show ;;
  esac
  wait_for_exit $show "$(seconds_of_ms $end_ms)"
  took=$((($(now_us) - asked) / 1000))
  check "$how ends the show with $(end_status "$how") within $end_ms ms" "$(end_status "$how")" "$exit_status"
  echo "  $how: ended ${took} ms after it was asked (its window appeared ${startup_ms} ms after its start)"
  stop_show
  check_window_left "$how"
}

# Kills the show if it still runs, with a bound on the wait.
stop_show() {
  [ "$exit_status" = running ] || return 0
  kill -9 $show 2>/dev/null
  wait $show 2>/dev/null
}

# Prints "advancing" when two pictures of the window taken $frame_gap apart differ (the street scrolls
# and the camera moves every frame), within $frames_seconds; "frozen" otherwise.
frames_advance() {
  local deadline=$((SECONDS + frames_seconds)) a b
  while [ $SECONDS -lt $deadline ]; do
    a=$(xwd -id "$window" -silent 2>/dev/null | md5sum)
    sleep $frame_gap
    b=$(xwd -id "$window" -silent 2>/dev/null | md5sum)
    [ "$a" != "$b" ] && { echo advancing; return; }
  done
  echo frozen
}

echo "800 600" > resolution.txt
start_show SDL_AUDIODRIVER=dummy
await_window Escape
check "window size" "800x600" "$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')"
check "window caption" "Quillmoor" "$(xdotool getwindowname "$window")"
check "frames advance" advancing "$(frames_advance)"
end_and_check Escape

# The control: a show whose window stays on the screen 300 ms past its last frame must be seen late.
start_show SDL_AUDIODRIVER=dummy LD_PRELOAD="$build/window-kept.so"
await_window "control (window kept)"
check "control (window kept): frames advance" advancing "$(frames_advance)"
watch_window_leave "$window" $show $((end_ms / 1000 + 2))
xdotool windowfocus --sync "$window" key Escape
wait_for_exit $show "$(seconds_of_ms $end_ms)"
stop_show
window_left
check "control: a window kept 300 ms past the last frame is seen leaving late" yes \
  "$([[ $leave_verdict == "left "*" ms after its last frame" ]] && echo yes || echo no)"
echo "  control: $leave_verdict; $leave_detail"

echo "1024 768" > resolution.txt
start_show SDL_AUDIODRIVER=dummy
await_window close
check "close: frames advance" advancing "$(frames_advance)"
end_and_check close

# Started as from a terminal: a script's background jobs would otherwise begin with SIGINT ignored.
for signal in SIGINT SIGTERM SIGHUP; do
  start_show --default-signal=INT,TERM,HUP SDL_AUDIODRIVER=dummy
  await_window $signal
  check "$signal: frames advance" advancing "$(frames_advance)"
  end_and_check $signal
done

# With or without an audio output the show keeps drawing; no output is said in one line, and nothing else.
for audio in dummy no-such-driver; do
  start_show SDL_AUDIODRIVER=$audio
  await_window "audio driver '$audio'"
  check "audio driver '$audio': frames advance" advancing "$(frames_advance)"
  if [ $audio = dummy ]; then
    # The control: a stopped show, whose window stays, must be seen frozen.
    kill -STOP $show
    check "control: a stopped show's frames are seen frozen" frozen "$(frames_advance)"
    kill -CONT $show
    check "audio driver '$audio': nothing on stderr" "" "$(cat "$run/stderr.log")"
  else
    check "audio driver '$audio': one line on stderr" 1 "$(wc -l < "$run/stderr.log")"
    check "audio driver '$audio': it says the show runs silently without a sound output" 1 \
      "$(grep -c "$no_sound_line" "$run/stderr.log")"
  fi
  end_and_check SIGTERM
done

# A signal during the start-up (lib.sh's startup_phases), each of the three.
for phase in "${startup_phases[@]}"; do
  for signal in SIGINT SIGTERM SIGHUP; do
    status=$(status_with_signal_at "${phase%% *}" $signal "$scratch/gdb.log" SDL_AUDIODRIVER=dummy)
    check "$signal ${phase#* }: the show ends with $(end_status $signal)" "$(end_status $signal)" "$status"
    [ "$status" = "$(end_status $signal)" ] || tail -n 15 "$scratch/gdb.log" | sed 's/^/  gdb: /'
  done
done

# The window cannot open: each cause in one line on stderr, and exit 1.
cannot_open() {  # WHAT CAUSE ENVIRONMENT...
  local what=$1 cause=$2 status
  shift 2
  env "$@" "$build/quillmoor" >/dev/null 2>"$run/stderr.log"
  status=$?
  check "$what: exit 1" 1 "$status"
  check "$what: one line naming the size and the cause" \
    "quillmoor: cannot open a 1024x768 OpenGL window: $cause" "$(cat "$run/stderr.log")"
}
# Starts an Xvfb with the further arguments on a free display number, which it sets in $number.
start_xvfb() {
  local answer="$scratch/display-$((++servers))" deadline=$((SECONDS + window_seconds))
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 "$@" 3>"$answer" >/dev/null 2>&1 &
  others+=($!)
  until [ -s "$answer" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
  number=$(head -n 1 "$answer")
}
servers=0

cannot_open "no display" "no display to open it on (DISPLAY is not set)" -u DISPLAY
unused=$(for n in $(seq 400 999); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { echo $n; break; }; done)
cannot_open "a display where no server listens" "the display named by DISPLAY cannot be reached or refused the connection" DISPLAY=:$unused
# A server that takes only clients with its key, and the show without it.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$scratch/server-key" add :0 . "$cookie" 2>/dev/null
start_xvfb -auth "$scratch/server-key"
xauth -q -f "$scratch/client-key" add ":$number" . "$cookie" 2>/dev/null
check "control: that server takes a client with its key" 0 \
  "$(XAUTHORITY="$scratch/client-key" DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; echo $?)"
cannot_open "a display that refuses the connection" "the display named by DISPLAY cannot be reached or refused the connection" \
  DISPLAY=":$number" XAUTHORITY="$scratch/no-key"
# A server without OpenGL (no GLX extension): the display answers, the engine's window fails.
start_xvfb -extension GLX
cannot_open "a display without OpenGL" "the display or its OpenGL driver refused it" DISPLAY=":$number"

[ $failures -eq 0 ]
