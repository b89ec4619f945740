#!/usr/bin/env bash
# The picture on Windows: the Windows build of the capture program renders stills at the reference
# times under Wine on a private Xvfb screen, and they must match tests/reference/ by the Linux test's
# own rules and tolerance (tests/reference/frames.sh). Every still is also compared once moved sideways
# by a few pixels, where the comparison must fail. Prints how far each still lies from its reference.
# Usage: stills.sh [BUILD_WINDOWS_DIR]; by default build-windows/ of this checkout, as
# tools/build-windows.sh leaves it (the player's folder and cmake/quillmoor-capture.exe).
# On a mismatch the Windows still and reference | still side by side go to BUILD_WINDOWS_DIR/wine-stills/.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=$(cd "${1:-$root/build-windows}" && pwd)

if [ -z "${QUILLMOOR_IN_XVFB:-}" ]; then
  QUILLMOOR_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$windows_build"
fi
source "$root/tests/e2e/lib.sh"
references=$root/tests/reference
source "$references/frames.sh"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
moved_pixels=8  # sideways, in the full-size still: two pixels of the committed quarter-size one

out="$windows_build/wine-stills"
rm -rf "$out"
scratch=$(mktemp -d /tmp/quillmoor-wine-stills.XXXXXX)
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME"
cleanup() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The capture finds its run folder at assets/ beside its program file, and its DLLs beside it too.
capture_folder="$scratch/capture"
mkdir -p "$capture_folder/assets"
cp "$windows_build/cmake/quillmoor-capture.exe" "$windows_build/Quillmoor/"*.dll "$capture_folder/"
cp -r "$windows_build/Quillmoor/"{Models,Textures,bgmusic.mp3,resolution.txt} "$capture_folder/assets/"

echo "== Wine: preparing a fresh prefix"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

echo "== stills at the reference times, under Wine"
cd "$scratch"
started=$SECONDS
times=$(IFS=,; echo "${reference_times[*]}")
"$wine" "$capture_folder/quillmoor-capture.exe" --fps "$reference_fps" --size "$capture_size" --stills "$times" \
  -o full >capture.log 2>&1
check "the Windows capture writes the stills" 0 "$?"
echo "captured in $((SECONDS - started)) s"
tail -n 1 capture.log


for t in "${reference_times[@]}"; do
  name=$(still_name "$t")
  reference="$references/$name"
  if [ ! -f "full/$name" ]; then
    fail "no still at $t s"
    continue
  fi
  shrink "full/$name" "$name"
  before=$failures
  expect_frames "the still at $t s matches its reference" match "$reference" "$name"
  echo "   pixels unlike the reference's: $(compare -metric AE "$reference" "$name" null: 2>&1)" \
    "of $(identify -format '%[fx:w*h]' "$name")"
  if [ "$failures" -gt "$before" ]; then
    mkdir -p "$out"
    cp "$name" "$out/"
    convert "$reference" "$name" +append "$out/${name%.png}.side-by-side.png"
  fi
  convert "full/$name" -virtual-pixel edge -filter point -distort SRT "0,0 1 0 $moved_pixels,0" moved-full.png
  shrink moved-full.png "moved-$name"
  expect_frames "the still at $t s moved $moved_pixels pixels sideways is refused" mismatch "$reference" "moved-$name"
done

[ $failures -eq 0 ] && echo "all Windows stills match" || echo "$failures stills check(s) failed"
[ $failures -eq 0 ]
