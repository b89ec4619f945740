#!/usr/bin/env bash
# How near the distant ground comes to a near-ideal picture: stills of the show at 1024x768 against the
# same moments drawn at 4096x3072 (four times each side) and box-filtered down to 1024x768, as mean
# absolute differences in grey levels (0 to 255), over the band of ground just below the horizon and
# over the whole picture. The mipmaps decide the first: point-sampled distant levels alias there.
# Usage: bench/mipmap_distance.sh [BUILD_DIR [TIMES]]   (default: build, 5,9,23,27)
# The captures start their own Xvfb where there is no display. Results: bench/README.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
times=${2:-5,9,23,27}
# Rows 600 to 699 of a 1024x768 frame: the horizon lies on rows 588 to 600 at these moments, and the
# ground and street there are drawn from their smallest mipmap levels.
band_geometry=1024x100+0+600

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-mipmaps.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/quillmoor-capture" --size 1024x768 --stills "$times" -o "$work/small" >/dev/null 2>&1
"$build/quillmoor-capture" --size 4096x3072 --stills "$times" -o "$work/large" >/dev/null 2>&1

# grey_distance A B: the mean absolute difference of two grey images, in grey levels. (compare exits
# with 1 when the images differ at all.)
grey_distance() {
  { compare -metric MAE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p' | awk '{ printf "%.2f", $1 * 255 }'
}

printf '%-8s %-12s %s\n' "time s" "band" "whole picture"
band_sum=0 whole_sum=0 count=0
for t in ${times//,/ }; do
  name=$(awk -v t="$t" 'BEGIN { printf "still-%.3f.png", t }')
  convert "$work/small/$name" -colorspace gray "$work/small.png"
  convert "$work/large/$name" -filter box -resize 1024x768! -colorspace gray "$work/ideal.png"
  convert "$work/small.png" -crop "$band_geometry" +repage "$work/small-band.png"
  convert "$work/ideal.png" -crop "$band_geometry" +repage "$work/ideal-band.png"
  band=$(grey_distance "$work/small-band.png" "$work/ideal-band.png")
  whole=$(grey_distance "$work/small.png" "$work/ideal.png")
  printf '%-8s %-12s %s\n' "$t" "$band" "$whole"
  band_sum=$(awk -v a="$band_sum" -v b="$band" 'BEGIN { print a + b }')
  whole_sum=$(awk -v a="$whole_sum" -v b="$whole" 'BEGIN { print a + b }')
  count=$((count + 1))
done
awk -v b="$band_sum" -v w="$whole_sum" -v n="$count" 'BEGIN { printf "%-8s %-12.2f %.2f\n", "mean", b / n, w / n }'
