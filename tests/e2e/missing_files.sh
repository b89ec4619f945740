#!/usr/bin/env bash
# The real show with each run-time file missing in turn (and the music as an empty file and as a
# directory): it runs without that file's object until Escape ends it with 0. Then one whole show with
# every model, texture and the music missing, which must end by itself after its 50 s with 0.
# (A missing resolution.txt is refused with one line: see bad_settings.sh.)
# Usage: missing_files.sh BUILD_DIR. Starts its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"
SHOW_BINARY="$build/quillmoor"
scratch=$(mktemp -d /tmp/quillmoor-missing.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

mapfile -t media < <(media_files)
short_seconds=3     # long enough for the stage to be built and frames drawn
show_length=50      # seconds of show clock before it ends itself
end_allowance=25    # seconds beyond that for start-up and a slow machine

# A fresh copy of the run folder in $scratch/run, entered.
fresh_run_folder() {
  cd "$scratch" && rm -rf run && cp -r "$build/assets" run && cd run
}

for file in "${media[@]}"; do
  fresh_run_folder
  rm "$file"
  short_run "without $file" $short_seconds
done

fresh_run_folder
: > bgmusic.mp3
short_run "with an empty bgmusic.mp3" $short_seconds
rm bgmusic.mp3 && mkdir bgmusic.mp3
short_run "with a directory as bgmusic.mp3" $short_seconds

fresh_run_folder
rm -r Models Textures bgmusic.mp3
started=$SECONDS
SDL_AUDIODRIVER=dummy "$build/quillmoor" >/dev/null 2>stderr.log &
show=$!
wait_for_exit $show $((show_length + end_allowance))
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
check "without every model, texture and the music the show ends by itself with 0" 0 "$exit_status"
[ "$exit_status" = 0 ] || sed 's/^/  its stderr: /' stderr.log
check "and not before its 50 s" 1 "$(( SECONDS - started >= show_length ))"

[ $failures -eq 0 ]
