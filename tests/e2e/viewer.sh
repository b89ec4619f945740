#!/usr/bin/env bash
# The whole show as a viewer sees and hears it: each run beside the bare engine drawing the same scene
# (tests/bare_scene.cpp), watched the same way just before and just after it, whose median frame is the
# judge's one frame. One 50 s run at 1024x768 with SDL's disk audio driver,
# the screen captured from the X server every half second and checked against the timeline, the sound
# file compared with the music, every camera cut, cue, title and the end judged against its beat at the
# mixer, the run's length and exit code; then the show played through a private PulseAudio server and a
# private PipeWire server, each event judged against its beat as heard there; then a short run ended by
# Escape. Each check is also run on deliberately wrong input and must fail there.
# Usage: viewer.sh BUILD_DIR. Starts its own Xvfb. Keeps logs and pictures in BUILD_DIR/e2e-viewer, and
# every capture too when QUILLMOOR_KEEP_CAPTURES=1.
set -uo pipefail
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and in printf
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"

capture_period_us=500000      # one screen capture every half second of wall clock
stage_built_line="Loaded mesh: Models/Tree1GrassScene.X"  # the last model the stage loads; the music starts next
music_lag_us=170000           # the music reaches the output this long after that line (0.145 to 0.195 s measured)
show_seconds=50               # the show ends itself this long after its music starts
space_at=3                    # seconds after the short run's window appears: a key that must not end it
escape_at=4                   # ...and Escape, which must
# The show ends within a second of being asked to (Escape) or of its end's beat: ending costs a frame,
# taking the window off the screen and releasing the device and the sound output (0.4 s were measured).
end_within=1.0                # seconds
hang_seconds=30               # a show that has not ended this long after Escape is stuck
bare_seconds=8                # the bare scene's runs before and after each show: 300 frames each, quiet
bytes_per_second=176400       # the disk driver's 16-bit stereo at 44.1 kHz
late_music_seconds=1          # the lead-in added to the recording for the late-music control

check_tool="$build/viewer-check"
enter_watched_run e2e-viewer

# Prints "ok" if LOW <= VALUE <= HIGH (decimals allowed), else "out".
within() { awk -v lo="$1" -v hi="$2" -v v="$3" 'BEGIN { print (v >= lo && v <= hi) ? "ok" : "out" }'; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
micros() { local t=$1; echo "${t/./}"; }
sleep_until() {  # sleep_until EPOCH-MICROSECONDS
  local wait_us=$(( $1 - $(micros "$EPOCHREALTIME") ))
  if (( wait_us > 0 )); then sleep "$(printf '%d.%06d' $((wait_us / 1000000)) $((wait_us % 1000000)))"; fi
}

# When the show said its stage is built: the stamp of that line in show.log, empty before it.
stage_built_at() { awk -v line="$stage_built_line" 'index($0, line) { print $1; exit }' show.log; }

# Captures the root window every capture period while process $1 lives, half a period off the music's
# whole seconds, on which every event lies: a grab holds the X server for up to a tenth of a second and
# delays any frame presented meanwhile, so it must not fall on an event's frame. The music's zero is
# placed from the moment the show says its stage is built. Logs "file grab-start grab-end" per capture
# (seconds since the epoch).
capture_screens() {
  local pid=$1 k file grab_start anchor=""
  while [ -z "$anchor" ] && kill -0 "$pid" 2>/dev/null; do
    anchor=$(stage_built_at)
    [ -n "$anchor" ] || sleep 0.05
  done
  [ -n "$anchor" ] || return 0
  local slot_zero_us=$(( $(micros "$anchor") + music_lag_us + capture_period_us / 2 ))
  while kill -0 "$pid" 2>/dev/null; do
    k=$(( ($(micros "$EPOCHREALTIME") - slot_zero_us) / capture_period_us + 1 ))
    sleep_until $(( slot_zero_us + k * capture_period_us ))
    grab_start=$EPOCHREALTIME
    file=$(printf 'capture-%03d.xwd' "$k")
    xwd -root -silent -out "$file" 2>/dev/null || continue
    echo "$run/$file $grab_start $EPOCHREALTIME" >> captures.log
  done
}

echo "== the bare scene, the full show, the bare scene again"
watched_bare_scene bare-mixer-before "$bare_seconds"
start=$EPOCHREALTIME
# Each line of the show's output is stamped with the time it came; line-buffered, so it comes at once.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$run/sound.raw" stdbuf -oL -eL "$build/quillmoor" \
  > >(while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done > show.log) 2>&1 &
show=$!
"$check_tool" watch "$show" "$run/sound.raw" > watch.log &
watcher=$!
capture_screens "$show" &
capturer=$!
wait "$show"
status=$?
end=$EPOCHREALTIME
wait "$capturer" "$watcher"
watched_bare_scene bare-mixer-after "$bare_seconds"

echo "process start $start, end $end, exit code $status" > run.log
check "the show ends by itself with exit code 0" 0 "$status"

echo "== the sound"
stage_built=$(stage_built_at)
"$check_tool" audio sound.raw bgmusic.mp3 watch.log "${stage_built:-0}" | tee audio.log
check "the sound checks hold" 0 "${PIPESTATUS[0]}"
# The music's start at the mixer is the show clock's zero.
read -r music_after music_by < <(awk '$1 == "music_start" { print $2, $3 }' audio.log)

echo "== every event against its beat, at the mixer"
"$check_tool" beats sound.raw bgmusic.mp3 watch.log bare-mixer-before-watch.log,bare-mixer-after-watch.log \
  "at the mixer" | tee beats.log
check "the events keep to the beats at the mixer" 0 "${PIPESTATUS[0]}"

echo "== the pictures"
"$check_tool" frames "$run" captures.log watch.log "$start" "$end" | tee frames.log
check "the picture checks hold" 0 "${PIPESTATUS[0]}"

echo "== controls: each check on deliberately wrong input must fail"

head -c "$(stat -c %s sound.raw)" /dev/zero > silent.raw
"$check_tool" audio silent.raw bgmusic.mp3 watch.log "${stage_built:-0}" > control-silent.log 2>&1
check "control: the sound checks fail on a silent recording" 1 $?
head -c "$(stat -c %s sound.raw)" /dev/urandom > noise.raw
"$check_tool" audio noise.raw bgmusic.mp3 watch.log "${stage_built:-0}" > control-noise.log 2>&1
check "control: the sound checks fail on noise" 1 $?
{ head -c $((late_music_seconds * bytes_per_second)) /dev/zero; cat sound.raw; } > late.raw
"$check_tool" audio late.raw bgmusic.mp3 watch.log "${stage_built:-0}" > control-late.log 2>&1
check "control: the sound checks fail on music starting ${late_music_seconds} s late" 1 $?
check "control: ...and it is the start that fails" 1 "$(grep -c '^FAILED: the music starts with the show' control-late.log)"

# Altered pictures: a capture in which the hero stands lit in the middle, and one with all three titles.
holding() {  # holding PROPERTY [ORDER]: the first capture that has it, in ORDER (cat: from the first on; tac: from the last back)
  local file
  for file in $(awk '{ print $1 }' captures.log | ${2:-cat}); do
    "$check_tool" image "$run" "$1" "$file" >/dev/null 2>&1 && { echo "$file"; return 0; }
  done
  return 1
}
expect_image() {  # expect_image DESCRIPTION PROPERTY EXPECTED-EXIT IMAGE
  "$check_tool" image "$run" "$2" "$4" >> control-images.log 2>&1
  check "$1" "$3" $?
}
hero=$(holding hero-lit-in-middle)
if [ -n "$hero" ]; then
  convert "$hero" -region 200x420+412+160 -evaluate multiply 0.25 +region dark-hero.ppm
  expect_image "control: the lit-hero check fails with the hero darkened" hero-lit-in-middle 1 dark-hero.ppm
  convert "$hero" -roll +300+0 moved-hero.ppm
  expect_image "control: the lit-hero check fails with the hero moved off the middle" hero-lit-in-middle 1 moved-hero.ppm
  convert "$hero" "$keep/hero-lit.png"
else
  check "a capture shows the lit hero, for the altered-picture controls" found none
fi
titled=$(holding title3-shown tac)  # the titles stand from 40 s to the end
if [ -n "$titled" ]; then
  convert "$titled" -roll +0+20 moved-titles.ppm
  for k in 1 2 3; do
    expect_image "control: title $k's check fails with the picture moved 20 pixels down" "title$k-shown" 1 moved-titles.ppm
  done
  convert "$titled" "$keep/all-titles.png"
else
  check "a capture shows all three titles, for the altered-picture controls" found none
fi

# The show played through a sound server with a null sink; the watch records the sink's monitor on the
# same clock as the frames, and every event is judged against its beat as heard. The bare scene's run
# after the previous show is the one just before this show.
heard_run() {  # heard_run SERVER BARE-RUN-BEFORE
  local server=$1 before=$2 status
  echo "== every event against its beat as heard through $server, beside the bare scene"
  watched_show "$server" "heard-$server"
  status=$?
  watched_bare_scene "bare-$server-after" "$bare_seconds"
  if [ "$status" = 125 ]; then
    fail "a private $server server starts"
    sed 's/^/  /' "heard-$server-server.log"
    return
  fi
  check "through $server the show ends by itself with exit code 0" 0 "$status"
  "$check_tool" beats "heard-$server.raw" bgmusic.mp3 "heard-$server-watch.log" \
    "$before-watch.log,bare-$server-after-watch.log" \
    "as heard through $server" |
    tee "heard-$server.log"
  check "the events keep to the beats as heard through $server" 0 "${PIPESTATUS[0]}"
}
# The recording's own dates, before they judge the show: a stream of our own plays clicks and dates each
# by its own latency, and the recording should place them there. Reported, not counted: through PulseAudio
# the two accounts mostly agree within 1 ms, but in four runs of seventeen (two quiet, two beside two busy
# loops) they differed by 2.2 to 2.4 ms, nearly as far as the fault this would catch (a piece's 4 ms); through
# PipeWire's service they differ by up to 7 ms either way from run to run, and which of them is off is
# not known.
recorder_dates() {  # recorder_dates SERVER
  local server=$1 env_lines tools
  tools=$(cd "$e2e_lib_dir/../../tools" && pwd)
  echo "== the recording's dates against a reference stream through $server"
  env_lines=$(bash "$tools/sound_server.sh" "$server" 2>"clicks-$server-server.log") ||
    { fail "a private $server server starts"; return; }
  (
    eval "$env_lines"
    "$check_tool" clicks 16 "$PWD/clicks-$server.raw" "$QUILLMOOR_SOUND_MONITOR" >"clicks-$server-watch.log"
    status=$?
    bash "$tools/sound_server.sh" stop "$QUILLMOOR_SOUND_DIR"
    exit "$status"
  )
  check "the reference stream plays its clicks through $server" 0 $?
  "$check_tool" recorder "clicks-$server.raw" "clicks-$server-watch.log" "through $server" > "clicks-$server.log"
  sed 's/^/reported, not counted: /' "clicks-$server.log"
}
recorder_dates pulseaudio
recorder_dates pipewire
heard_run pulseaudio bare-mixer-after
# PipeWire's PulseAudio service reports no latency for the show's stream; the show reads it from a silent
# twin stream of its own (docs/architecture.md), judged like any other.
heard_run pipewire bare-pulseaudio-after

echo "== Escape ${escape_at} s after the window appears"
# Escape ends the frame loop at its next pass, and the show closes as it does at its own end, within a
# second of the key being sent. The moment the show ended is stamped by the subshell that runs it.
( SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$run/escape.raw" "$build/quillmoor" >escape.log 2>&1
  status=$?; echo "$EPOCHREALTIME" > escape.end; exit $status ) &
show=$!
window=$(wait_for_window 20)
check "the window of the short run appears" 0 $?
opened=$EPOCHREALTIME
sleep_until $(( $(micros "$opened") + space_at * 1000000 ))
xdotool windowfocus --sync "$window"
xdotool key space
sleep "$end_within"
check "control: the space bar does not end the show within ${end_within} s" yes "$(kill -0 "$show" 2>/dev/null && echo yes)"
sleep_until $(( $(micros "$opened") + escape_at * 1000000 ))
pressed=$EPOCHREALTIME
xdotool key Escape
wait_for_exit "$show" "$hang_seconds"
check "Escape ends the show with 0" 0 "$exit_status"
if [ "$exit_status" = running ]; then
  kill $(pgrep -P "$show") 2>/dev/null
  wait "$show" 2>/dev/null
fi
took=$(seconds_between "$pressed" "$(cat escape.end 2>/dev/null || echo "$EPOCHREALTIME")")
check "Escape ends the show within ${end_within} s (took $took s)" ok "$(within 0 "$end_within" "$took")"

echo "== the full run's length, from its music's start"
# The show quits in its first frame past its end and then closes: its process ends no earlier than
# show_seconds after its music started, and within a second after that.
length_check() {  # length_check END: ok or out
  local low high
  low=$(awk -v m="$music_after" -v s="$show_seconds" 'BEGIN { printf "%.4f", m + s }')
  high=$(awk -v m="$music_by" -v s="$show_seconds" -v e="$end_within" 'BEGIN { printf "%.4f", m + s + e }')
  within "$low" "$high" "$1"
}
if [ -n "${music_after:-}" ]; then
  after_music=$(seconds_between "$music_by" "$end")
  check "the show ends $show_seconds s after its music starts, within ${end_within} s (measured $after_music s)" \
    ok "$(length_check "$end")"
  # A show whose clock starts with its process rather than its music ends earlier by its start-up: its
  # process, and its picture, which leaves the screen that much before the end's beat. A start-up shorter
  # than the teardown after the last frame still ends the process past 50 s, so the whole judge is asked:
  # the length check, and the end's window at the mixer, which holds the picture's end to a frame.
  startup=$(seconds_between "$start" "$music_after")
  read -r end_low end_high end_early end_late < <(awk '$1 == "end" && $4 == "offset" { print $5, $7, $9, $11 }' beats.log)
  end_moved=$(awk -v low="${end_low:-x}" -v high="${end_high:-x}" -v early="${end_early:-x}" -v late="${end_late:-x}" \
    -v s="$startup" 'BEGIN { if (low high early late ~ /x/) { print "unplaced"; exit }
                             print (high - 1000 * s >= early && low - 1000 * s <= late) ? "ok" : "out" }')
  moved_length=$(length_check "$(awk -v e="$end" -v s="$startup" 'BEGIN { printf "%.4f", e - s }')")
  check "control: the whole judge fails on this run's end moved earlier by its start-up (${startup} s): the length check ($moved_length) or the end's window at the mixer ($end_moved)" \
    out "$([ "$moved_length" = out ] || [ "$end_moved" = out ] && echo out || echo ok)"
  # A teardown that hangs: the same end a second and a tenth later.
  check "control: the length check fails on this run's end moved 1.1 s later" \
    out "$(length_check "$(awk -v e="$end" 'BEGIN { printf "%.4f", e + 1.1 }')")"
else
  fail "the music's start is found in the recording, for the run's length"
fi

# Keep the logs and a contact sheet of every capture (one in ten kept full size) for a person to look at.
cp run.log show.log watch.log captures.log audio.log beats.log frames.log control-*.log heard-*.log bare-*.log clicks-*.log "$keep/" 2>/dev/null
montage $(awk '{ print $1 }' captures.log) -resize 160x120 -tile 10x -geometry +2+2 "$keep/contact-sheet.png" 2>/dev/null
[ "${QUILLMOOR_KEEP_CAPTURES:-}" = 1 ] && cp capture-*.xwd "$keep/"
for file in $(awk 'NR % 10 == 0 { print $1 }' captures.log); do
  convert "$file" "$keep/$(basename "${file%.xwd}").png"
done

[ "$failures" -eq 0 ]
