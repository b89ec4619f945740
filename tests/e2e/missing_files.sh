#!/usr/bin/env bash
# The real show with each run-time file missing in turn (and the music as an empty file and as a
# directory): it runs without that file's object until Escape ends it with 0; a music file it cannot
# play is said in one line. Then whole silent shows side by side (no sound output at all, the music
# missing, the music not music, and every model, texture and the music missing), on a screen of their
# own while the short runs go on, each of which must say why in one line and end by itself after its
# 50 s with 0.
# (A missing resolution.txt is refused with one line: see bad_settings.sh.)
# Usage: missing_files.sh BUILD_DIR. Starts its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
in_private_screen "$0" "$@"
SHOW_BINARY="$build/quillmoor"
scratch=$(mktemp -d /tmp/quillmoor-missing.XXXXXX)
whole_screen=
trap '[ -n "$whole_screen" ] && kill $whole_screen 2>/dev/null; rm -rf "$scratch"' EXIT

mapfile -t media < <(media_files)
short_seconds=3     # long enough for the stage to be built and frames drawn
show_length=50      # seconds of show clock before it ends itself
end_allowance=25    # seconds beyond that for start-up and a slow machine

# A fresh copy of the run folder in $scratch/run, entered.
fresh_run_folder() {
  cd "$scratch" && rm -rf run && cp -r "$build/assets" run && cd run
}

# Checks that stderr.log is exactly one line and that it says $2. $1 names the case.
said_in_one_line() {
  check "$1: said in one line" 1 "$(wc -l < stderr.log)"
  check "$1: it says '$2'" 1 "$(grep -cF -- "$2" stderr.log)"
  [ "$(wc -l < stderr.log)" = 1 ] || sed 's/^/  its stderr: /' stderr.log
}

silently="; the show runs silently"

# The whole silent shows, each in a run folder of its own, on a screen of their own, side by side with
# the short runs below: they end by their own clock, whatever else the machine does meanwhile.
declare -A whole_said=(
  [no-output]="quillmoor: no sound output could be opened ("
  [no-music]="quillmoor: cannot read bgmusic.mp3: No such file or directory$silently"
  [not-music]="quillmoor: cannot play bgmusic.mp3: it is not music that can be decoded"
  [nothing]="quillmoor: cannot read bgmusic.mp3: No such file or directory$silently"
)
declare -A whole_pid
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$scratch/whole-display" >/dev/null 2>&1 &
whole_screen=$!
wait_until '[ -s "$scratch/whole-display" ]' 20
started=$SECONDS
for case in "${!whole_said[@]}"; do
  mkdir -p "$scratch/$case" && cp -r "$build/assets/." "$scratch/$case/" && cd "$scratch/$case"
  driver=dummy
  case $case in
    no-output) driver=no-such-output ;;
    no-music) rm bgmusic.mp3 ;;
    not-music) echo "this is not music" > bgmusic.mp3 ;;
    nothing) rm -r Models Textures bgmusic.mp3 ;;
  esac
  DISPLAY=:$(head -n 1 "$scratch/whole-display") SDL_AUDIODRIVER=$driver "$build/quillmoor" >/dev/null 2>stderr.log &
  whole_pid[$case]=$!
done
# Whether each is still running $((show_length - 1)) s after the start, noted then by a watcher of its own
# (a show that has ended but is not yet waited for counts as ended).
(
  sleep $((show_length - 1))
  for case in "${!whole_pid[@]}"; do
    state=$(awk '{ print $3 }' "/proc/${whole_pid[$case]}/stat" 2>/dev/null)
    echo "$case $([ -n "$state" ] && [ "$state" != Z ] && echo running || echo ended)"
  done >"$scratch/whole-running"
) &
running_watch=$!

for file in "${media[@]}"; do
  fresh_run_folder
  rm "$file"
  short_run "without $file" $short_seconds
  [ "$file" = bgmusic.mp3 ] &&
    said_in_one_line "without bgmusic.mp3" "quillmoor: cannot read bgmusic.mp3: No such file or directory$silently"
done

fresh_run_folder
: > bgmusic.mp3
short_run "with an empty bgmusic.mp3" $short_seconds
said_in_one_line "with an empty bgmusic.mp3" "quillmoor: cannot play bgmusic.mp3: it is not music that can be decoded"
rm bgmusic.mp3 && mkdir bgmusic.mp3
short_run "with a directory as bgmusic.mp3" $short_seconds
said_in_one_line "with a directory as bgmusic.mp3" "quillmoor: cannot play bgmusic.mp3"

wait $running_watch
for case in "${!whole_said[@]}"; do
  check "$case: the silent show is still running $((show_length - 1)) s after it started" running \
    "$(awk -v c="$case" '$1 == c { print $2 }' "$scratch/whole-running")"
done
for case in "${!whole_said[@]}"; do
  cd "$scratch/$case"
  wait_for_exit "${whole_pid[$case]}" $((show_length + end_allowance - (SECONDS - started)))
  [ "$exit_status" = running ] && { kill -9 "${whole_pid[$case]}"; wait "${whole_pid[$case]}" 2>/dev/null; }
  check "$case: the silent show ends by itself with 0" 0 "$exit_status"
  echo "  $case: ended by $((SECONDS - started)) s after the silent shows started"
  if [ "$case" = nothing ]; then
    check "$case: the music's line is said once" 1 "$(grep -cF -- "${whole_said[$case]}" stderr.log)"
  else
    said_in_one_line "$case" "${whole_said[$case]}"
  fi
done
[ $failures -eq 0 ]
