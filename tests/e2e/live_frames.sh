#!/usr/bin/env bash
# The live show's frames against the capture's stills of the same show-clock moments. The show runs under a
# private Xvfb at 1024x768 with its frame tap (app/frame_tap.h) asking for moments between the cues and
# just after each, and the bare engine (tests/bare_scene.cpp) draws the same scene beside it for one
# frame of this machine under this load; the capture then writes stills from 100 ms before to 600 ms after
# the moment each tapped frame was drawn for, in fine steps; each frame must match best a still within
# one frame of that moment, must have been presented within one frame of it, and the show's frames must
# be about the bare engine's. Controls, the run's own tap log and stills altered as a broken show or
# capture would have them, must fail (viewer-check match).
# Usage: live_frames.sh BUILD_DIR. Keeps the logs and the tapped frames in BUILD_DIR/e2e-live-frames.
set -uo pipefail
export LC_ALL=C
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"

# ms of show clock: between the cuts' beats, and just after the smoke (12 s), the tree (19 s) and each
# title (30, 35, 40 s) come.
tap_moments_ms="3000 5000 7000 9000 11000 12150 19300 30100 35100 40100"
still_step_ms=10                            # between two stills of the capture
still_fps=$((1000 / still_step_ms))         # the capture's frame rate: one frame a step
stills_before_ms=100                        # stills from this long before a tapped frame's moment...
stills_after_ms=600                         # ...to this long after it
show_limit_seconds=60                       # the show ends itself after 50 s; past this it is stuck
baseline_seconds=45                         # the bare engine beside the show, past the last tapped moment

run=$(make_run_folder "$build")
keep="$build/e2e-live-frames"
rm -rf "$keep" && mkdir -p "$keep"
trap 'rm -rf "$run"' EXIT
cd "$run"
echo "1024 768" > resolution.txt
mkdir taps stills
expected=$(wc -w <<<"$tap_moments_ms")

echo "== the live show with its frame tap, and the bare engine drawing the same scene beside it"
QUILLMOOR_FRAME_TAP=$(tr ' ' , <<<"$tap_moments_ms") QUILLMOOR_FRAME_TAP_FOLDER="$run/taps" \
  SDL_AUDIODRIVER=dummy "$build/quillmoor" >show.log 2>&1 &
show=$!
"$build/bare-scene" "$baseline_seconds" >taps/baseline.log 2>bare-scene.log &
bare=$!
# Once every moment is tapped the rest of the show is not needed.
deadline=$((SECONDS + show_limit_seconds))
while kill -0 "$show" 2>/dev/null && [ $SECONDS -lt $deadline ] &&
  [ "$(cat taps/taps.log 2>/dev/null | wc -l)" -lt "$expected" ]; do sleep 0.2; done
kill -TERM "$show" 2>/dev/null
wait "$show"
check "the frame tap wrote a frame for each of the $expected moments" "$expected" "$(cat taps/taps.log 2>/dev/null | wc -l)"
wait "$bare"
check "the bare engine beside the show measured its frame" 0 $?
cat taps/baseline.log

echo "== the capture's stills around each tapped frame's moment"
stills=$(awk -v step="$still_step_ms" -v before="$stills_before_ms" -v after="$stills_after_ms" '
  { first = int(($2 - before) / step) * step
    for (ms = first; ms <= $2 + after; ms += step) if (ms >= 0) printf "%s%.3f", (n++ ? "," : ""), ms / 1000 }' taps/taps.log)
"$build/quillmoor-capture" --fps "$still_fps" --stills "$stills" -o "$run/stills" >capture.log 2>&1
check "the capture writes its stills" 0 $?

echo "== each live frame against the stills"
"$build/viewer-check" match "$run/taps" "$run/stills" | tee match.log
check "the live frames match the capture's of the moments they were drawn for, and were presented then" 0 "${PIPESTATUS[0]}"

cp show.log bare-scene.log capture.log match.log taps/* "$keep/" 2>/dev/null
[ "$failures" -eq 0 ]
