#!/usr/bin/env bash
# The picture, guarded by reference frames: stills at show times that cover every event, captured with
# quillmoor-capture and compared with tests/reference/ within a tolerance, once drawn by Mesa's llvmpipe
# and once by its softpipe, a rasteriser of another speed: the picture of a moment must not depend on
# how fast it was drawn. The comparison itself is
# proved first: it must accept harmless changes and reject real faults, on altered copies of the
# references and on a frame rendered without one end-title image. On a mismatch the new frame, a
# difference image and reference | new | difference side by side go to BUILD_DIR/reference-frames/.
# Usage: reference_frames.sh BUILD_DIR. The capture starts its own Xvfb where there is no display.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
references=$root/tests/reference
source "$references/frames.sh"

out=$build/reference-frames
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d /tmp/quillmoor-reference.XXXXXX)
trap 'rm -rf "$work"' EXIT



reference() { echo "$references/$(still_name "$1")"; }

for t in "${reference_times[@]}"; do
  [ -f "$(reference "$t")" ] || fail "no reference frame for $t s (run tools/refresh-reference-frames.sh)"
done
[ "$failures" -eq 0 ] || exit 1

# The comparison, on altered copies of the references: harmless changes pass, faults do not.
# time | alteration (ImageMagick operators on the shrunk frame) | saved as | expected | what it stands for
alterations=(
  "13|-noop|png|match|the reference against itself"
  "36|-attenuate 0.5 +noise Gaussian|png|match|light pixel noise"
  "41|-blur 0x0.7|png|match|slightly softer edges"
  "1|-quality 80|jpg|match|lossy re-encoding"
  "13|-fx (u.r>2*u.g+0.1&&u.r>2*u.b+0.1)?u.r:u|png|mismatch|a hero that does not turn red, lit side"
  "36|-fx (u.r>2*u.g+0.1&&u.r>2*u.b+0.1)?u.r:u|png|mismatch|a hero that does not turn red, shadowed side"
  "20.5|-flop|png|mismatch|a camera on the wrong side"
  "41|-region 50%x8%+25%+68% -fill gray40 -colorize 100|png|mismatch|a covered credits line"
)
for row in "${alterations[@]}"; do
  IFS='|' read -r t operators format expected what <<<"$row"
  altered=$work/altered.$format
  # shellcheck disable=SC2086  # the operators are separate words for convert
  convert "$(reference "$t")" $operators "$altered"
  expect_frames "comparison at $t s: $what" "$expected" "$(reference "$t")" "$altered"
done

# The show as it is now, against the references, drawn by each renderer.
for renderer in llvmpipe softpipe; do
  if ! GALLIUM_DRIVER=$renderer capture_reference_frames "$build" "$work/$renderer" >"$work/$renderer.log" 2>&1; then
    fail "quillmoor-capture could not capture the reference times with $renderer"
    sed 's/^/  /' "$work/$renderer.log"
    continue
  fi
  check "the capture was drawn by $renderer" 1 "$(grep -c "^$renderer" "$work/$renderer.log")"
  for t in "${reference_times[@]}"; do
    name=$(still_name "$t")
    new=$work/$renderer/$name
    before=$failures
    expect_frames "frame at $t s drawn by $renderer matches its reference" match "$(reference "$t")" "$new"
    if [ "$failures" -gt "$before" ]; then
      shown=$out/$renderer-$name
      cp "$new" "$shown"
      compare -fuzz "$tolerance_percent%" "$(reference "$t")" "$new" "${shown%.png}.difference.png" 2>/dev/null
      convert "$(reference "$t")" "$new" "${shown%.png}.difference.png" +append "${shown%.png}.side-by-side.png"
      echo "   reference | new | difference: ${shown%.png}.side-by-side.png"
    fi
  done
done

# A real fault, rendered: the run folder without the second end-title image. The capture finds its
# run folder beside its own program file, so a copy of both makes a damaged show.
fault=$work/fault
mkdir -p "$fault"
cp "$build/quillmoor-capture" "$fault/"
cp -r "$build/assets" "$fault/assets"
rm "$fault/assets/Textures/partycoded.png"
if "$fault/quillmoor-capture" --fps "$reference_fps" --size "$capture_size" --stills 36 -o "$fault/stills" \
    >/dev/null 2>&1; then
  shrink "$fault/stills/$(still_name 36)" "$fault/missing-title.png"
  expect_frames "comparison at 36 s: a show without its second end title" mismatch "$work/llvmpipe/$(still_name 36)" \
    "$fault/missing-title.png"
else
  fail "quillmoor-capture could not capture the show without its second end title"
fi

[ "$failures" -eq 0 ] && echo "all reference frames match" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
