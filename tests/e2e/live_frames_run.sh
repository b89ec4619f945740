#!/usr/bin/env bash
# The live show's frames, for the check against the capture's stills (live_frames.sh). The show runs under
# a private Xvfb at 1024x768 with its frame tap (app/frame_tap.h) asking for moments between the cues and
# just after each, and the bare engine (tests/bare_scene.cpp) draws the same scene beside it for one frame
# of this machine under this load. Only this run is timed: the stills and the judging are not, and run
# apart from it, beside other tests.
# Usage: live_frames_run.sh BUILD_DIR. Leaves the tapped frames, the tap log and the bare engine's frame in
# BUILD_DIR/e2e-live-frames/taps, and the logs in BUILD_DIR/e2e-live-frames.
set -uo pipefail
export LC_ALL=C
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"

# ms of show clock: between the cuts' beats, and just after the smoke (12 s), the tree (19 s) and each
# title (30, 35, 40 s) come.
tap_moments_ms="3000 5000 7000 9000 11000 12150 19300 30100 35100 40100"
show_limit_seconds=60                       # the show ends itself after 50 s; past this it is stuck
baseline_seconds=45                         # the bare engine beside the show, past the last tapped moment

enter_watched_run e2e-live-frames
mkdir taps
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

cp show.log bare-scene.log "$keep/" 2>/dev/null
cp -r taps "$keep/taps"
[ "$failures" -eq 0 ]
