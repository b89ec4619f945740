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
xvfb="" recorder="" show="" capture=""
declare -A lost_xvfb lost_recorder lost_show  # the side-by-side cases' own, by the moment of their loss
cleanup() {
  local pid
  for pid in $show $recorder $xvfb $capture "${lost_show[@]}" "${lost_recorder[@]}" "${lost_xvfb[@]}"; do
    kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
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

# The recording that the functions below read: the null sink's monitor, or a case's own sink's.
recording="$scratch/sound.raw"
# Records a monitor ($1, the null sink's if left out) into $recording from now on; sets $recorder and
# returns once the recording runs.
start_recording() {
  parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 -d "${1:-$QUILLMOOR_SOUND_MONITOR}" \
    >"$recording" 2>/dev/null &
  recorder=$!
  wait_until '[ -s "$recording" ]' 10 || fail "the recording did not start"
}
stop_recording() { kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null; recorder=""; }
recorded_bytes() { stat -c %s "$recording"; }

# The largest sample of the recording given on stdin.
peak() { od -An -v -td2 -w2 | awk 'BEGIN { m = 0 } { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'; }
# The largest sample recorded from byte $1 on (from $1 plus $2 ms, when given).
loudest_from() {
  local from=$(($1 + ${2:-0} * rate_bytes_per_ms))
  tail -c +$((from / 4 * 4 + 1)) "$recording" | peak
}
# The largest sample recorded in the $2 ms before byte $1.
loudest_before() {
  local from=$(($1 - $2 * rate_bytes_per_ms))
  [ $from -lt 0 ] && from=0
  head -c $(($1 / 4 * 4)) "$recording" | tail -c +$((from / 4 * 4 + 1)) | peak
}
is_silent() { [ "$1" -le $silent_level ] && echo silent || echo "sound (peak $1)"; }
# Waits up to $1 seconds for the music to be heard in the recording, looking at what came since the last
# look every 100 ms; fails if it is not heard.
await_music() {
  local deadline=$((SECONDS + $1)) from=0 to
  while [ $SECONDS -lt $deadline ]; do
    to=$(recorded_bytes)
    [ "$(head -c $((to / 4 * 4)) "$recording" | tail -c +$((from / 4 * 4 + 1)) | peak)" -gt $silent_level ] &&
      return 0
    from=$to
    sleep 0.1
  done
  return 1
}

# Starts the show on the private sound server, with the environment's assignments given (if any), its
# stderr in $show_stderr; sets $show and $started (µs).
show_stderr="$scratch/stderr.log"
start_show() {
  : >"$show_stderr"
  started=$(now_us)
  (ulimit -c unlimited; exec env --default-signal=INT,TERM,HUP SDL_AUDIODRIVER=pulseaudio "$@" "$build/quillmoor") \
    >/dev/null 2>"$show_stderr" &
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

# The display goes away mid-show, 5, 20 and 45 s after the window appeared, and the capture program's
# display (its own Xvfb) 10 s into a video: all four side by side, each show on its own Xvfb and heard
# through a null sink of its own, recorded on its own, so that a show still sounding after its exit is
# heard in its recording alone. Nothing here is timed closer than the end_seconds a show has to end.
lost_at=(5 20 45)
declare -A lost_display lost_window_at lost_exit lost_exit_bytes
for at in "${lost_at[@]}"; do
  start_xvfb
  lost_xvfb[$at]=$xvfb lost_display[$at]=$DISPLAY xvfb=""
  pactl load-module module-null-sink sink_name=quillmoor_lost_$at rate=44100 >/dev/null ||
    fail "display killed ${at} s into the show: a null sink of its own"
  recording="$scratch/lost-$at.raw" show_stderr="$scratch/lost-$at.stderr"
  start_recording quillmoor_lost_$at.monitor
  lost_recorder[$at]=$recorder recorder=""
  start_show PULSE_SINK=quillmoor_lost_$at
  lost_show[$at]=$show show=""
done
recording="$scratch/sound.raw" show_stderr="$scratch/stderr.log"
env -u DISPLAY "$build/quillmoor-capture" --size 320x240 -o "$scratch/lost.mp4" >/dev/null 2>"$scratch/capture.log" &
capture=$!
capture_started=$(now_us)
for at in "${lost_at[@]}"; do
  what="display killed ${at} s into the show"
  export DISPLAY=${lost_display[$at]}
  window=$(wait_for_window $window_seconds) || window=none
  lost_window_at[$at]=$(now_us)
  check "$what: the window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
  # A write to the gone display raises SIGPIPE when it comes before a read that finds the connection
  # closed (by chance): the show must take it as the display's loss, not die of it.
  kill -PIPE "${lost_show[$at]}" 2>/dev/null
done
sleep 0.2
for at in "${lost_at[@]}"; do
  check "display killed ${at} s into the show: SIGPIPE, as a write to a gone display raises, does not end the show" yes \
    "$(kill -0 "${lost_show[$at]}" 2>/dev/null && echo yes || echo no)"
done
# In the order of the moments: each display killed, its show awaited, then the next.
capture_killed=""
for at in "${lost_at[@]}"; do
  if [ -z "$capture_killed" ] && [ "$at" -gt 10 ]; then
    sleep_until_us $((capture_started + 10000000))
    capture_xvfb=$(pgrep -P $capture -x Xvfb)
    [ -n "$capture_xvfb" ] && kill "$capture_xvfb"
    capture_killed=yes
  fi
  sleep_until_us $((lost_window_at[$at] + at * 1000000))
  kill "${lost_xvfb[$at]}"
  wait "${lost_xvfb[$at]}" 2>/dev/null
  lost_xvfb[$at]=""
  show=${lost_show[$at]} recording="$scratch/lost-$at.raw"
  await_end
  lost_exit[$at]=$exit_status lost_exit_bytes[$at]=$exit_bytes lost_show[$at]=""
done
sleep 1  # for anything still to be heard
for at in "${lost_at[@]}"; do
  kill "${lost_recorder[$at]}" 2>/dev/null
  wait "${lost_recorder[$at]}" 2>/dev/null
  lost_recorder[$at]=""
  what="display killed ${at} s into the show"
  recording="$scratch/lost-$at.raw"
  check "$what: exit 1" 1 "${lost_exit[$at]}"
  check "$what: one line saying the display was lost" \
    "quillmoor: the display ${lost_display[$at]} was lost; the show ends" "$(cat "$scratch/lost-$at.stderr")"
  check "control, $what: the music was heard before" "sound" "$(is_silent "$(loudest_from 0)" | cut -d' ' -f1)"
  check "$what: nothing heard $held_ms ms after the exit" silent \
    "$(is_silent "$(loudest_from "${lost_exit_bytes[$at]}" $held_ms)")"
done
check "a display killed mid-show: no core file" "" "$(ls core* 2>/dev/null)"
recording="$scratch/sound.raw"

wait_for_exit $capture 15
[ "$exit_status" = running ] && { kill -9 $capture; wait $capture 2>/dev/null; }
capture=""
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
# pressed before goes to whatever window had the keyboard, and the show cannot know of it. So where the
# window is not there yet, Escape is pressed the moment it appears (looked for every 10 ms), the earliest
# a player's key can reach the show: the window is found about when the music starts, so these cases hold
# the show to silence after an Escape at its very start; Escape while the stage is built is the gdb case below.
start_xvfb
for how in Escape SIGTERM; do
  for at in 0.1 0.3 0.6; do
    what="$how ${at} s after the start"
    start_recording
    start_show
    sleep_until_us $((started + $(awk -v s=$at 'BEGIN { printf "%d", s * 1e6 }')))
    if [ $how = Escape ]; then
      window=$(wait_for_window $window_seconds 0.01) || fail "$what: the window appears, to take the key"
      pressed_ms=$((($(now_us) - started) / 1000))
      asked_bytes=$(recorded_bytes)
      xdotool key Escape
      echo "  $what: Escape pressed ${pressed_ms} ms after the start"
    else
      asked_bytes=$(recorded_bytes)
      kill -TERM $show
    fi
    await_end
    stop_recording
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
