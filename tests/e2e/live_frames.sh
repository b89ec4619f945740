#!/usr/bin/env bash
# The live show's frames against the capture's stills of the same show-clock moments. The frames are those
# live_frames_run.sh tapped from the show (ctest runs it first); the capture writes stills from 100 ms
# before to 600 ms after the moment each tapped frame was drawn for, in fine steps; each frame must match
# best a still within one frame of that moment, must have been on the screen within one frame of it, and
# the show's frames must be about the bare engine's beside it. Controls, the run's own tap log and stills
# altered as a broken show or capture would have them, must fail (viewer-check match).
# Usage: live_frames.sh BUILD_DIR, after live_frames_run.sh BUILD_DIR. Keeps its logs beside the run's, in
# BUILD_DIR/e2e-live-frames.
set -uo pipefail
export LC_ALL=C
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)

stills_before_ms=100                        # stills from this long before a tapped frame's moment...
stills_after_ms=600                         # ...to this long after it

keep="$build/e2e-live-frames"
taps="$keep/taps"
[ -s "$taps/taps.log" ] || { echo "FAILED: no tapped frames in $taps: run live_frames_run.sh first"; exit 1; }

# Between two stills, ms: the longest of 10, 5, 2 and 1 ms that is at most half the bare engine's frame
# measured beside the show. A still's moment is known only to half a step, so a coarser step would let a
# frame two frames off still match; the capture then runs at one frame a step.
frame_ms=$(awk '$1 == "median" && $2 == "frame" { print $3 }' "$taps/baseline.log")
[ -n "$frame_ms" ] || { echo "FAILED: the bare engine's frame is not in $taps/baseline.log"; exit 1; }
still_step_ms=$(awk -v frame="$frame_ms" 'BEGIN { step = 10; while (step > 1 && step > frame / 2) step = (step == 10 ? 5 : step == 5 ? 2 : 1); print step }')
still_fps=$((1000 / still_step_ms))
stills=$(mktemp -d /tmp/quillmoor-live-stills.XXXXXX)
trap 'rm -rf "$stills"' EXIT

echo "== the capture's stills around each tapped frame's moment"
moments=$(awk -v step="$still_step_ms" -v before="$stills_before_ms" -v after="$stills_after_ms" '
  { first = int(($2 - before) / step) * step
    for (ms = first; ms <= $2 + after; ms += step) if (ms >= 0) printf "%s%.3f", (n++ ? "," : ""), ms / 1000 }' "$taps/taps.log")
"$build/quillmoor-capture" --fps "$still_fps" --stills "$moments" -o "$stills" >"$keep/capture.log" 2>&1
check "the capture writes its stills" 0 $?

echo "== each live frame against the stills"
"$build/viewer-check" match "$taps" "$stills" | tee "$keep/match.log"
check "the live frames match the capture's of the moments they were drawn for, and were presented then" 0 "${PIPESTATUS[0]}"
[ "$failures" -eq 0 ]
