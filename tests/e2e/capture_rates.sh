#!/usr/bin/env bash
# The picture of a show moment does not depend on the frame rate: stills captured at 5, 25 and 240
# frames a second match those at 60 at moments just after each cue (the hero's fade, the smoke's first
# second, the tree's growth) and once both are done. The first frame after the cue comes 200, 40 and
# 4.2 ms past it at those rates, 16.7 ms at 60.
# Usage: capture_rates.sh BUILD_DIR. The capture starts its own Xvfb where there is no display.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/reference/frames.sh"

# Show moments in seconds, on the frame grid of every rate below (multiples of 200 ms).
moments=(12.2 12.4 13 19.6 20.4)
baseline_fps=60
rates=(5 25 240)
# Largest change of one channel of one region's mean (frames.sh's grid of 32 by 24 regions), in
# percent: what rendering noise or a one-pixel shift gives at most (see frames.sh). A hero a step of
# the fade behind, or a tree of another size, moves its regions by far more.
limit_percent=4

out=$build/capture-rates
rm -rf "$out"
mkdir -p "$out"

capture_at() {  # capture_at FPS: stills of every moment into $out/FPS
  "$build/quillmoor-capture" --fps "$1" --size "$capture_size" --stills "$(IFS=,; echo "${moments[*]}")" \
    -o "$out/$1" >"$out/$1.log" 2>&1
}

capture_at "$baseline_fps" || fail "quillmoor-capture could not capture at $baseline_fps fps (see $out/$baseline_fps.log)"
for fps in "${rates[@]}"; do
  if ! capture_at "$fps"; then
    fail "quillmoor-capture could not capture at $fps fps (see $out/$fps.log)"
    continue
  fi
  for t in "${moments[@]}"; do
    name=$(still_name "$t")
    if ! difference=$(frame_difference "$out/$baseline_fps/$name" "$out/$fps/$name"); then
      fail "the stills at $t s could not be compared"
      continue
    fi
    if awk -v d="$difference" -v l="$limit_percent" 'BEGIN { exit !(d <= l) }'; then
      echo "ok: at $t s, $fps fps draws what $baseline_fps fps draws ($difference % at most)"
    else
      fail "at $t s, $fps fps differs from $baseline_fps fps by $difference % (limit $limit_percent %): see $out"
    fi
  done
done

[ "$failures" -eq 0 ] && echo "every rate draws the same moments" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
