#!/usr/bin/env bash
# The Windows build as a player hears it: one whole show under Wine, its sound through Wine's PulseAudio
# driver (which serves the WASAPI that SDL plays through) into a private PulseAudio server whose null sink
# is recorded on the same clock as the frames, beside the native bare scene watched on the same screen
# just before and after it. Every cut, cue, title and the end is judged against its beat as heard by the
# Linux viewer check's whole judge with no slack: one bare-scene frame either side of its beat and EBU
# R37, the end as late as one such frame and the window's going with the process. The same run with its
# recording moved a frame and a half either way must fail. Then the show ended by Escape while its music
# plays: after its last frame reached the screen nothing may be heard but the output's last mixing pass,
# within a bare-scene frame.
# Usage: heard.sh [BUILD_DIR [BUILD_WINDOWS_DIR]]: the host build (for viewer-check and bare-scene) and
# the Windows build; by default build/ and build-windows/ of this checkout. Keeps its logs in
# BUILD_WINDOWS_DIR/wine-heard.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
windows_build=$(cd "${2:-$root/build-windows}" && pwd)
source "$root/tests/e2e/lib.sh"
if [ -z "${QUILLMOOR_IN_XVFB:-}" ]; then
  cmake --build "$build" -j2 --target viewer-check bare-scene >/dev/null || exit 1
fi
in_private_screen "$0" "$build" "$windows_build"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
show_seconds=50          # the show ends itself this long after its clock starts...
end_allowance=70         # ...and its process within this much more: Wine's start and the stage's building
bare_seconds=8           # the bare scene's runs before and after the show
recording_lead=3         # seconds the recording runs before the show starts: an idle null sink is slow to
                         # hand its monitor the first sound
# The window goes with the process under Wine, 150 to 250 ms after the last frame (measured under Xvfb).
end_going_ms=250
shift_frames=1.5         # the controls' move of the recording, in bare-scene frames
window_timeout=60        # seconds for the window to appear
escape_after=5           # seconds after the window appears that Escape is pressed: the music plays
# What the output holds when the music stops, which no call takes back: the mixing pass that SDL handed
# to the audio engine last (2048 samples) plays out, as SDL drains its output when it closes.
held_ms=46.4
# The Escape case's control: the music heard this much longer, as from an output left open while the
# device is released (55 to 77 ms after the last frame measured so under Wine, the limit being 57).
played_on_ms=150
bytes_per_second=176400  # the recording: 16-bit stereo at 44.1 kHz

keep="$windows_build/wine-heard"
rm -rf "$keep" && mkdir -p "$keep"
scratch=$(mktemp -d /tmp/quillmoor-wine-heard.XXXXXX)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
sound_dir=
cleanup() {
  "$wineserver" -k 2>/dev/null
  [ -n "$sound_dir" ] && bash "$root/tools/sound_server.sh" stop "$sound_dir"
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== a private PulseAudio server and a fresh Wine prefix that plays to it"
env_lines=$(bash "$root/tools/sound_server.sh" pulseaudio 2>"$keep/server.log") || {
  fail "a private PulseAudio server starts"
  sed 's/^/  /' "$keep/server.log"
  exit 1
}
eval "$env_lines"
sound_dir=$QUILLMOOR_SOUND_DIR
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
unzip -q "$windows_build/Quillmoor.zip" -d "$scratch/unzipped"
cd "$scratch/unzipped/Quillmoor"
echo "1024 768" > resolution.txt

echo "== the bare scene, the whole show as heard, the bare scene again"
watched_bare_scene bare-before "$bare_seconds"
(sleep "$recording_lead"; exec "$wine" "$PWD/quillmoor.exe") >show.log 2>&1 &
show=$!
"$build/viewer-check" watch "$show" "$PWD/heard.raw" "$QUILLMOOR_SOUND_MONITOR" >watch.log &
watcher=$!
wait_for_exit $show $((recording_lead + show_seconds + end_allowance))
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
wait $watcher
watched_bare_scene bare-after "$bare_seconds"
check "the whole show ends by itself with 0" 0 "$exit_status"
cp show.log watch.log heard.raw bare-*-watch.log "$keep/"

"$build/viewer-check" beats heard.raw bgmusic.mp3 watch.log bare-before-watch.log,bare-after-watch.log \
  "as heard under Wine" 1 "$end_going_ms" | tee "$keep/beats.log"
beats_status=${PIPESTATUS[0]}
# With QUILLMOOR_HEARD_BEATS_REPORTED=1 (wine.sh) a failing verdict is reported and not counted: it has held
# in nine runs of eleven, the others each with one event a few ms outside one bare-scene frame
# (docs/windows.md). Never counted as passed.
if [ "$beats_status" != 0 ] && [ "${QUILLMOOR_HEARD_BEATS_REPORTED:-}" = 1 ]; then
  echo "NOT HELD (reported, not counted): the events keep to the beats as heard under Wine"
else
  check "the events keep to the beats as heard under Wine" 0 "$beats_status"
fi

# The same run with the music heard a frame and a half later (silence put before the recording) and
# earlier (the recording's opening silence cut that much shorter): the judge must fail both, with more
# events outside their windows than in the run itself.
figure() {  # figure NAME LOG: a figure of the judge's "figures" line
  awk -v name="$1" '$1 == "figures" { for (i = 2; i < NF; i++) if ($i == name) print $(i + 1) }' "$2"
}
bare_frame_ms=$(figure bare_frame "$keep/beats.log")
run_outside=$(figure outside "$keep/beats.log")
if [ -n "$bare_frame_ms" ]; then
  shift_bytes=$(awk -v f="$bare_frame_ms" -v k=$shift_frames -v b=$bytes_per_second \
    'BEGIN { printf "%d", int(f / 1000 * k * b / 4 + 0.5) * 4 }')
  shift_ms=$(awk -v s="$shift_bytes" -v b=$bytes_per_second 'BEGIN { printf "%.1f", s * 1000 / b }')
  { head -c "$shift_bytes" /dev/zero; cat heard.raw; } > heard-later.raw
  tail -c +$((shift_bytes + 1)) heard.raw > heard-earlier.raw
  for way in later earlier; do
    "$build/viewer-check" beats "heard-$way.raw" bgmusic.mp3 watch.log bare-before-watch.log,bare-after-watch.log \
      "as heard under Wine, the music $shift_ms ms $way" 1 "$end_going_ms" > "$keep/control-$way.log" 2>&1
    status=$?
    outside=$(figure outside "$keep/control-$way.log")
    check "control: the judge fails the run with the music heard $shift_frames frames ($shift_ms ms) $way" \
      "1 more" "$status $(awk -v c="${outside:-0}" -v r="${run_outside:-0}" 'BEGIN { print (c > r) ? "more" : "no more" }')"
    echo "  events missing or outside: $run_outside in the run, ${outside:-?} with the music $way"
  done
else
  fail "the judge gives the bare scene's frame, for the controls"
fi

echo "== Escape while the music plays: nothing heard after the last frame but the output's last pass"
# The recording runs on for a second after the show's exit, so that sound after it would be heard.
(sleep "$recording_lead"; "$wine" "$PWD/quillmoor.exe"; status=$?; sleep 1; exit $status) >escape-show.log 2>&1 &
show=$!
"$build/viewer-check" watch "$show" "$PWD/escape.raw" "$QUILLMOOR_SOUND_MONITOR" >escape-watch.log &
watcher=$!
window=$(wait_for_window $((recording_lead + window_timeout))) || window=none
check "the show's window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
sleep "$escape_after"
[ "$window" != none ] && xdotool windowfocus --sync "$window" key Escape
wait_for_exit $show 30
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
wait $watcher
check "Escape ends the show with 0" 0 "$exit_status"
cp escape-show.log escape-watch.log escape.raw "$keep/"
"$build/viewer-check" ending escape.raw escape-watch.log bare-before-watch.log,bare-after-watch.log $held_ms |
  tee "$keep/escape.log"
check "the sound ends with the picture after Escape" 0 "${PIPESTATUS[0]}"
# The same run with the music heard longer (silence put before the recording moves all of it later).
played_on_bytes=$(awk -v ms=$played_on_ms -v b=$bytes_per_second 'BEGIN { printf "%d", int(ms / 1000 * b / 4) * 4 }')
{ head -c "$played_on_bytes" /dev/zero; cat escape.raw; } > escape-played-on.raw
"$build/viewer-check" ending escape-played-on.raw escape-watch.log bare-before-watch.log,bare-after-watch.log $held_ms \
  > "$keep/escape-control.log" 2>&1
check "control: the judge fails the run with the music heard $played_on_ms ms longer" 1 "$?"
sed 's/^/  /' "$keep/escape-control.log" | grep -v "bare scene's run"

[ "$failures" -eq 0 ]
