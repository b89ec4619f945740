#!/usr/bin/env bash
# The real show as a window: its size and caption, Escape and a window-manager close end it with 0,
# SIGINT, SIGTERM and SIGHUP end it as killed by that signal (that the device was released first shows
# on a desktop whose mode it changed: desktop.sh), no display gives one line and exit 1, and it keeps
# running with or without an audio output.
# Usage: window.sh BUILD_DIR. Starts its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"
run=$(make_run_folder "$build")
trap 'rm -rf "$run"' EXIT
cd "$run"

# Starts the show in the background with the given environment; sets $show to its pid.
start_show() {
  env "$@" "$build/quillmoor" >>"$run/show.log" 2>"$run/stderr.log" &
  show=$!
}

echo "800 600" > resolution.txt
start_show SDL_AUDIODRIVER=dummy
window=$(wait_for_window 20)
check "window appears" 0 $?
check "window size" "800x600" "$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')"
check "window caption" "Quillmoor" "$(xdotool getwindowname "$window")"
sleep 1
xdotool windowfocus --sync "$window" key Escape
wait_for_exit $show 1
check "Escape ends the show with 0 within a second" 0 "$exit_status"

echo "1024 768" > resolution.txt
start_show SDL_AUDIODRIVER=dummy
window=$(wait_for_window 20)
sleep 1
"$build/wm-close" "$window"
wait_for_exit $show 1
check "a window-manager close ends the show with 0" 0 "$exit_status"

# Started as from a terminal: a script's background jobs would otherwise begin with SIGINT ignored.
for signal in INT TERM HUP; do
  start_show --default-signal=INT,TERM,HUP SDL_AUDIODRIVER=dummy
  wait_for_window 20 >/dev/null
  sleep 1
  kill -s $signal $show
  wait_for_exit $show 1
  check "SIG$signal ends the show within a second, as killed by it" $((128 + $(kill -l $signal))) "$exit_status"
  check "SIG$signal: the window is gone" "" "$(xdotool search --name '^Quillmoor$' 2>/dev/null)"
  [ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
done

env -u DISPLAY "$build/quillmoor" >/dev/null 2>"$run/stderr.log"
check "no display exits with 1" 1 $?
check "no display gives one line on stderr" 1 "$(wc -l < "$run/stderr.log")"
check "the line names the cause and size" 1 "$(grep -c 'cannot open a 1024x768 OpenGL window: .*DISPLAY' "$run/stderr.log")"

for audio in dummy no-such-driver; do
  start_show SDL_AUDIODRIVER=$audio
  wait_for_window 20 >/dev/null
  sleep 2
  wait_for_exit $show 0
  check "keeps running with audio driver '$audio'" running "$exit_status"
  kill $show; wait $show 2>/dev/null
done
check "no audio output is said in one line" 1 "$(grep -c 'no sound output' "$run/stderr.log")"

# A terminate ends it at once, as it does any program: the sound library must not swallow it.
start_show SDL_AUDIODRIVER=dummy
wait_for_window 20 >/dev/null
sleep 1
kill -TERM $show
wait_for_exit $show 5
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
check "SIGTERM ends the show within five seconds" 143 "$exit_status"

[ $failures -eq 0 ]
