#!/usr/bin/env bash
# The real show with each run-time file damaged in turn, truncated to its first half and scrambled
# from the middle on (the same damage as the in-process tests, by the corrupt-file tool): it keeps
# running until Escape ends it with 0. A damaged model or JPEG is refused before the engine reads it,
# with one line naming it; so is music damaged within it (one cut short plays as far as it goes); PNGs
# are refused by libpng on their own.
# Usage: corrupt_files.sh BUILD_DIR. Starts its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"
SHOW_BINARY="$build/quillmoor"
scratch=$(mktemp -d /tmp/quillmoor-corrupt.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Models and JPEGs are checked before the engine reads them; the rest fail safely on their own.
mapfile -t checked < <(media_files | grep -E '\.(X|jpg)$')
mapfile -t unchecked < <(media_files | grep -vE '\.(X|jpg)$')
short_seconds=2  # long enough for the stage to be built and frames drawn

run_damaged() {  # FILE DAMAGE
  cd "$scratch" && rm -rf run && cp -r "$build/assets" run && cd run
  "$build/corrupt-file" "$2" "$1"
  short_run "$1 (${2}d)" $short_seconds
}

for file in "${checked[@]}"; do
  for damage in truncate scramble; do
    run_damaged "$file" $damage
    check "$file (${damage}d) is named as damaged" 1 "$(grep -c "$file is damaged" stderr.log)"
  done
done
for file in "${unchecked[@]}"; do
  for damage in truncate scramble; do run_damaged "$file" $damage; done
done
run_damaged bgmusic.mp3 scramble
check "bgmusic.mp3 (scrambled) is named as damaged, in one line" \
  "1 1" "$(grep -c "cannot play bgmusic.mp3: it is damaged" stderr.log) $(wc -l < stderr.log)"

[ $failures -eq 0 ]
