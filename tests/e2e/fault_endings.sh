#!/usr/bin/env bash
# Endings under faults, heard through a private PulseAudio whose null sink is recorded: a display that goes
# away 5, 20 or 45 s into the show ends it with one line and status 1, no core and no sound after its exit;
# the capture program, its display gone 10 s into a video, says so in one line and keeps the video so far;
# Escape and SIGTERM 0.1, 0.3 and 0.6 s after the start, and Escape while the stage is built, end the show
# with their usual status and nothing heard after the request but what the output already held; so do
# Escape and SIGTERM while the music plays when releasing the device takes a second longer.
# Usage: fault_endings.sh BUILD_DIR. Starts its own Xvfb servers and sound server.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
run=$(make_run_folder "$build")
scratch=$(mktemp -d /tmp/quillmoor-faults.XXXXXX)
xvfb="" recorder="" show=""
cleanup() {
  local pid
  for pid in $show $recorder $xvfb; do kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  [ -n "${QUILLMOOR_SOUND_DIR:-}" ] && bash "$tools/sound_server.sh" stop "$QUILLMOOR_SOUND_DIR"
  rm -rf "$run" "$scratch"
}
trap cleanup EXIT

window_seconds=30       # for the show's window to appear
end_seconds=10          # for the show to end once its display is gone or it is asked to
silent_level=64         # largest sample (of 32767) that counts as silence: about -54 dBFS
# Sound still recorded after an ending is allowed for this long: what the output held when the music
# stopped (one mixing pass of 46 ms, and the sound server's share of the stream) and what the recording
# had not yet read (10 ms pieces). A show that plays on through its device's release, or that starts its
# music after the request, is heard for longer.
held_ms=150
rate_bytes_per_ms=$((44100 * 4 / 1000))  # 16-bit stereo at 44.1 kHz

env_lines=$(bash "$tools/sound_server.sh" pulseaudio 2>"$scratch/server.log") || {
  echo "FAILED: no private sound server:"
  cat "$scratch/server.log"
  exit 1
}
eval "$env_lines"
cd "$run"

# A fresh Xvfb on a free display number; sets $xvfb and DISPLAY.
start_xvfb() {
  : >"$scratch/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  wait_until '[ -s "$scratch/display" ]' 20 || { fail "Xvfb did not start"; exit 1; }
  export DISPLAY=:$(head -n 1 "$scratch/display")
}

# Records the null sink's monitor into sound.raw from now on; returns once the recording runs.
start_recording() {
  parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 -d "$QUILLMOOR_SOUND_MONITOR" \
    >"$scratch/sound.raw" 2>/dev/null &
  recorder=$!
  wait_until '[ -s "$scratch/sound.raw" ]' 10 || fail "the recording did not start"
}
stop_recording() { kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null; recorder=""; }
recorded_bytes() { stat -c %s "$scratch/sound.raw"; }

# The largest sample of the recording given on stdin.
peak() { od -An -v -td2 -w2 | awk 'BEGIN { m = 0 } { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'; }
# The largest sample recorded from byte $1 on (from $1 plus $2 ms, when given).
loudest_from() {
  local from=$(($1 + ${2:-0} * rate_bytes_per_ms))
  tail -c +$((from / 4 * 4 + 1)) "$scratch/sound.raw" | peak
}
# The largest sample recorded in the $2 ms before byte $1.
loudest_before() {
  local from=$(($1 - $2 * rate_bytes_per_ms))
  [ $from -lt 0 ] && from=0
  head -c $(($1 / 4 * 4)) "$scratch/sound.raw" | tail -c +$((from / 4 * 4 + 1)) | peak
}
is_silent() { [ "$1" -le $silent_level ] && echo silent || echo "sound (peak $1)"; }
# Waits up to $1 seconds for the music to be heard in the recording, looking at what came since the last
# look every 100 ms; fails if it is not heard.
await_music() {
  local deadline=$((SECONDS + $1)) from=0 to
  while [ $SECONDS -lt $deadline ]; do
    to=$(recorded_bytes)
    [ "$(head -c $((to / 4 * 4)) "$scratch/sound.raw" | tail -c +$((from / 4 * 4 + 1)) | peak)" -gt $silent_level ] &&
      return 0
    from=$to
    sleep 0.1
  done
  return 1
}

# Starts the show on the private sound server, with the environment's assignments given (if any); sets
# $show and $started (µs).
start_show() {
  : >"$scratch/stderr.log"
  started=$(now_us)
  (ulimit -c unlimited; exec env --default-signal=INT,TERM,HUP SDL_AUDIODRIVER=pulseaudio "$@" "$build/quillmoor") \
    >/dev/null 2>"$scratch/stderr.log" &
  show=$!
}

# Waits up to end_seconds for the show to end, looking every 10 ms; sets $exit_status ("running" if it did
# not end) and $exit_bytes, the recording's length when it was seen gone.
await_end() {
  local deadline=$((SECONDS + end_seconds))
  while kill -0 "$show" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.01; done
  exit_bytes=$(recorded_bytes)
  if kill -0 "$show" 2>/dev/null; then
    exit_status=running
    kill -9 "$show"
    wait "$show" 2>/dev/null
  else
    wait "$show"
    exit_status=$?
  fi
  show=""
}

sleep_until_us() {
  local left=$(($1 - $(now_us)))
  [ $left -gt 0 ] && sleep "$(awk -v us=$left 'BEGIN { printf "%.6f", us / 1e6 }')"
}

# The display goes away mid-show: killed $1 s after the window appeared.
for at in 5 20 45; do
  what="display killed ${at} s into the show"
  start_xvfb
  start_recording
  start_show
  window=$(wait_for_window $window_seconds) || window=none
  check "$what: the window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
  # A write to the gone display raises SIGPIPE when it comes before a read that finds the connection
  # closed (by chance): the show must take it as the display's loss, not die of it.
  kill -PIPE "$show" 2>/dev/null
  sleep 0.2
  check "$what: SIGPIPE, as a write to a gone display raises, does not end the show" yes \
    "$(kill -0 "$show" 2>/dev/null && echo yes || echo no)"
  sleep_until_us $(($(now_us) + at * 1000000))
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null
  xvfb=""
  await_end
  sleep 1  # for anything still to be heard
  stop_recording
  check "$what: exit 1" 1 "$exit_status"
  check "$what: one line saying the display was lost" \
    "quillmoor: the display $DISPLAY was lost; the show ends" "$(cat "$scratch/stderr.log")"
  check "$what: no core file" "" "$(ls core* 2>/dev/null)"
  check "control, $what: the music was heard before" "sound" "$(is_silent "$(loudest_from 0)" | cut -d' ' -f1)"
  check "$what: nothing heard $held_ms ms after the exit" silent "$(is_silent "$(loudest_from "$exit_bytes" $held_ms)")"
done

# The capture program's display (its own Xvfb) goes away 10 s into a video.
env -u DISPLAY "$build/quillmoor-capture" --size 320x240 -o "$scratch/lost.mp4" >/dev/null 2>"$scratch/capture.log" &
capture=$!
sleep 10
capture_xvfb=$(pgrep -P $capture -x Xvfb)
[ -n "$capture_xvfb" ] && kill "$capture_xvfb"
wait_for_exit $capture 15
[ "$exit_status" = running ] && { kill -9 $capture; wait $capture 2>/dev/null; }
check "capture, display killed 10 s in: exit 1" 1 "$exit_status"
said=$(grep '^quillmoor-capture: ' "$scratch/capture.log")
check "capture, display killed 10 s in: one line on what was lost and where the video so far is" \
  "quillmoor-capture: the display :$(sed -n 's/^.*display :\([0-9]*\).*$/\1/p' <<<"$said") was lost; the video so far is in $scratch/lost.partial.mp4" \
  "$said"
check "capture, display killed 10 s in: nothing else said" "" "$(grep -v -e '^quillmoor-capture: ' -e '^\[' "$scratch/capture.log")"
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 \
  "$scratch/lost.partial.mp4" 2>/dev/null)
check "capture, display killed 10 s in: the video so far plays" yes "$([ "${frames:-0}" -gt 0 ] && echo yes || echo no)"
echo "  the video so far holds ${frames:-no} frames"

# Escape and SIGTERM soon after the start. Escape reaches the show only once its window is there: a key
# pressed before goes to whatever window had the keyboard, and the show cannot know of it.
start_xvfb
for how in Escape SIGTERM; do
  for at in 0.1 0.3 0.6; do
    what="$how ${at} s after the start"
    start_recording
    start_show
    sleep_until_us $((started + $(awk -v s=$at 'BEGIN { printf "%d", s * 1e6 }')))
    asked_bytes=$(recorded_bytes)
    window=$(xdotool search --onlyvisible --name '^Quillmoor$' 2>/dev/null | head -n 1)
    if [ $how = SIGTERM ]; then
      kill -TERM $show
    elif [ -n "$window" ]; then
      xdotool key Escape
    fi
    await_end
    stop_recording
    if [ $how = Escape ] && [ -z "$window" ]; then
      echo "skipped: $what: no window yet to take the key (the show was ended by SIGKILL)"
      continue
    fi
    check "$what: the show ends with $(end_status $how)" "$(end_status $how)" "$exit_status"
    check "$what: nothing heard $held_ms ms after the request" silent "$(is_silent "$(loudest_from "$asked_bytes" $held_ms)")"
  done
done

# Escape and SIGTERM while the music plays, releasing the device made a second slower
# (tests/faults/slow_release.c, preloaded): the music stops as soon as the frame loop ends, so nothing is
# heard past what the output held, though the show ends a second later. A show that stops its music only
# once the device is released plays on through that second.
slow_release_ms=1000
music_seconds=30  # for the music to be heard once the show has started
for how in Escape SIGTERM; do
  what="$how while the music plays, the device's release ${slow_release_ms} ms slower"
  start_recording
  start_show LD_PRELOAD="$build/slow-release.so"
  check "$what: the music is heard" yes "$(await_music $music_seconds && echo yes || echo no)"
  sleep 1
  asked_bytes=$(recorded_bytes)
  asked=$(now_us)
  if [ $how = SIGTERM ]; then kill -TERM $show; else xdotool key Escape; fi
  await_end
  took_ms=$((($(now_us) - asked) / 1000))
  stop_recording
  check "$what: the show ends with $(end_status $how)" "$(end_status $how)" "$exit_status"
  check "control, $what: the music was heard in the second before the request" sound \
    "$(is_silent "$(loudest_before "$asked_bytes" 1000)" | cut -d' ' -f1)"
  check "control, $what: the show ended no sooner than ${slow_release_ms} ms after the request" yes \
    "$([ $took_ms -ge $slow_release_ms ] && echo yes || echo "no, after $took_ms ms")"
  check "$what: nothing heard $held_ms ms after the request" silent "$(is_silent "$(loudest_from "$asked_bytes" $held_ms)")"
  echo "  $what: ended $took_ms ms after the request"
done

# Escape while the stage is built (the show stopped there under gdb while the key is pressed; its window
# is mapped, but its caption not yet sent, so the key goes to the window under the pointer): the show ends
# before its music starts, so nothing at all is heard.
start_recording
while_stopped="xdotool key Escape" \
  status=$(status_with_signal_at buildSmokePlume SIGCONT "$scratch/gdb.log" SDL_AUDIODRIVER=pulseaudio)
stop_recording
check "Escape while the stage is built: the show ends with 0" 0 "$status"
check "Escape while the stage is built: nothing heard at all" silent "$(is_silent "$(loudest_from 0)")"

[ $failures -eq 0 ]
