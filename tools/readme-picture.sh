#!/usr/bin/env bash
# Makes the picture at the top of the README from four stills of the show, two by two, as a small
# JPEG in packaging/. Run it when the picture of the show has changed, look at it, and commit it.
# Usage: tools/readme-picture.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
times=6.5,13,24,49             # show seconds: the walk, the smoke, the tree, the titles
tile=400x300                  # pixels per still in the picture
quality=85
picture=$root/packaging/readme-picture.jpg

stills=$(mktemp -d /tmp/quillmoor-readme.XXXXXX)
trap 'rm -rf "$stills"' EXIT
cmake --build "$build" --target quillmoor-capture
"$build/quillmoor-capture" --size 1024x768 --stills "$times" -o "$stills"
# In show order: the names sort by text, which puts 6.5 after 49.
mapfile -t frames < <(cd "$stills" && ls still-*.png | sort -t- -k2 -g)
(cd "$stills" && montage "${frames[@]}" -tile 2x2 -geometry "$tile+2+2" -background black sheet.png)
convert "$stills/sheet.png" -strip -interlace Plane -quality "$quality" "$picture"
echo "wrote $picture ($(du -k "$picture" | cut -f1) KiB)"
