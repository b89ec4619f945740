#!/usr/bin/env bash
# The Windows build, as a player gets it (build-windows/Quillmoor.zip, unzipped), run under Wine on a
# private Xvfb screen: its window and Escape, one whole show with its sound recorded through SDL's disk
# driver and compared with the music, every cut and cue against its beat, screen captures checked
# against the timeline by the Linux viewer check's rules, a missing model, a damaged JPEG and music
# damaged within it (beside the native show on the same files), and what the show says shown in a
# message box where it has no stderr; then the show as heard through a sound server (heard.sh), the
# stills against the reference frames (stills.sh), the display mode on Xorg's dummy driver
# (desktop.sh) and the installer's checks (installer.sh).
# Usage: wine.sh [BUILD_DIR [BUILD_WINDOWS_DIR]]: the host build (for viewer-check, corrupt-file and the
# native show) and the Windows build; by default build/ and build-windows/ of this checkout.
# Keeps logs, one capture in ten and pictures of the message boxes in BUILD_WINDOWS_DIR/wine-tests.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
windows_build=$(cd "${2:-$root/build-windows}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QUILLMOOR_IN_XVFB:-}" ]; then
  cmake --build "$build" -j2 --target viewer-check corrupt-file bare-scene quillmoor >/dev/null || exit 1
  QUILLMOOR_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build" "$windows_build"
fi
source "$root/tests/e2e/lib.sh"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
show_seconds=50          # the show ends itself this long after its clock starts...
end_allowance=8          # ...and its process within this much more (Wine's start, the stage, the last frame)
short_seconds=4          # long enough for the stage to be built and frames drawn
window_timeout=60        # seconds for the window to appear: a fresh Wine prefix is slow to start
capture_period=0.5       # seconds between screen captures of the whole show

keep="$windows_build/wine-tests"
rm -rf "$keep" && mkdir -p "$keep"
scratch=$(mktemp -d /tmp/quillmoor-wine.XXXXXX)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
# No Mono or Gecko in the prefix: their installers would ask with a dialog.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
[ -n "${QUILLMOOR_KEEP_WINE_SCRATCH:-}" ] && trap - EXIT

# The player's folder, from the zip.
unzip -q "$windows_build/Quillmoor.zip" -d "$scratch/unzipped"
exe="$scratch/unzipped/Quillmoor/quillmoor.exe"
SHOW_BINARY="$scratch/quillmoor-under-wine"
printf '#!/bin/sh\nexec %s %s "$@"\n' "$wine" "$exe" > "$SHOW_BINARY"
chmod +x "$SHOW_BINARY"

fresh_run_folder() {
  cd "$scratch" && rm -rf run && cp -r "$scratch/unzipped/Quillmoor" run && cd run
}

echo "== Wine: preparing a fresh prefix"
started=$SECONDS
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
echo "prepared in $((SECONDS - started)) s"

echo "== the window"
fresh_run_folder
echo "800 600" > resolution.txt
SDL_AUDIODRIVER=dummy "$SHOW_BINARY" >stdout.log 2>stderr.log &
show=$!
window=$(wait_for_window $window_timeout) || window=none
check "the window appears" yes "$([ "$window" != none ] && echo yes || echo no)"
if [ "$window" != none ]; then
  check "its size is resolution.txt's" "800x600" \
    "$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
  check "its title" "Quillmoor" "$(xwininfo -id "$window" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')"
  sleep 1
  xdotool windowfocus --sync "$window" key Escape
fi
wait_for_exit $show 5
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
check "Escape ends the show with 0" 0 "$exit_status"

echo "== one whole show, its sound and its pictures"
fresh_run_folder
echo "1024 768" > resolution.txt
# captureScreens PID: the whole screen every capture period while process PID lives, logged as
# "file grab-start grab-end" (seconds since the epoch) for viewer-check frames.
captureScreens() {
  local k=0 file grab_start
  while kill -0 "$1" 2>/dev/null; do
    k=$((k + 1))
    sleep "$(awk -v at="$started_at" -v k=$k -v p=$capture_period -v now="$EPOCHREALTIME" \
      'BEGIN { s = at + k * p - now; printf "%.3f", (s > 0 ? s : 0) }')"
    grab_start=$EPOCHREALTIME
    file=$(printf '%s/capture-%03d.xwd' "$PWD" $k)
    xwd -root -silent -out "$file" 2>/dev/null || continue
    echo "$file $grab_start $EPOCHREALTIME" >> captures.log
  done
}
watched_bare_scene bare-before 8
started_at=$EPOCHREALTIME
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw "$SHOW_BINARY" >stdout.log 2>stderr.log &
show=$!
"$build/viewer-check" watch "$show" "$PWD/sound.raw" > watch.log &
watcher=$!
captureScreens "$show" &
capturer=$!
wait_for_exit $show $((show_seconds + end_allowance + window_timeout))
ended_at=$EPOCHREALTIME
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
wait $capturer $watcher
watched_bare_scene bare-after 8
length=$(awk -v a="$started_at" -v b="$ended_at" 'BEGIN { printf "%.1f", b - a }')
check "the whole show ends by itself with 0" 0 "$exit_status"
check "after its 50 s and not much later (the process lasted $length s)" ok \
  "$(awk -v l="$length" -v lo=$show_seconds -v hi=$((show_seconds + end_allowance)) 'BEGIN { print (l >= lo && l <= hi) ? "ok" : "out" }')"
cp stdout.log stderr.log watch.log bare-*-watch.log sound.raw "$keep/"

# A Windows program's stdout into a pipe is block-buffered, so the engine's log lines carry no time of
# their own. The show builds its stage once its window is open, so the music's start is measured
# against the window's opening and the first frame on the screen.
window_opened=$(awk '$1 == "window" { print $2; exit }' watch.log)
"$build/viewer-check" audio sound.raw bgmusic.mp3 watch.log "${window_opened:-0}" | tee "$keep/audio.log"
check "the recorded sound is the music" 0 "${PIPESTATUS[0]}"

# Every camera cut, cue, title and the end against its beat by the Linux viewer check's whole judge, its
# one frame the median frame of the native bare scene (tests/bare_scene.cpp) watched on the same screen
# just before and after the show: one such frame either side of its beat and R37, as on Linux. The
# window goes with the process, 150 to 250 ms after the last frame (measured under Xvfb), so the end may
# come one frame and 250 ms after its beat.
"$build/viewer-check" beats sound.raw bgmusic.mp3 watch.log bare-before-watch.log,bare-after-watch.log \
  "under Wine, at the mixer" 1 250 | tee "$keep/beats.log"
check "the events keep to the beats at the mixer under Wine" 0 "${PIPESTATUS[0]}"

# The Linux viewer check's rules for the pictures: hero, smoke, tree, titles and camera cuts at their times.
"$build/viewer-check" frames "$PWD" captures.log watch.log "$started_at" "$ended_at" | tee "$keep/frames.log"
check "the screen captures follow the timeline" 0 "${PIPESTATUS[0]}"
for file in $(awk 'NR % 10 == 0 { print $1 }' captures.log); do
  convert "$file" "$keep/$(basename "${file%.xwd}").png"
done

echo "== a missing model and a damaged JPEG"
fresh_run_folder
rm Models/Brindo.X
short_run "without Models/Brindo.X" $short_seconds
check "without Models/Brindo.X: nothing is said on stderr" 0 "$(wc -l < stderr.log)"
fresh_run_folder
"$build/corrupt-file" truncate Textures/Grass1.jpg
short_run "with Textures/Grass1.jpg truncated" $short_seconds
check "with Textures/Grass1.jpg truncated: the file is named on stderr as on Linux" \
  "quillmoor: Textures/Grass1.jpg is damaged: it has no end marker; the show goes on without it" "$(tr -d '\r' < stderr.log)"

echo "== music damaged within it, as on Linux"
# What the sound output recorded into sdlaudio.raw: "silence" when it mixed only zeros.
recording() {
  [ -s sdlaudio.raw ] || { echo "no recording"; return; }
  local loud
  loud=$(tr -d '\0' < sdlaudio.raw | wc -c)
  [ "$loud" = 0 ] && echo silence || echo "$loud bytes of sound in $(stat -c %s sdlaudio.raw)"
}
# What the show said on stderr.log, without the notice that SDL's disk driver gives of itself.
show_said() {
  tr -d '\r' < stderr.log | grep -vE '^CRITICAL: +(You are using the SDL disk i/o audio driver!|Writing to file )'
}
# The same damaged folder run natively first: its one line, checked here, is what Windows must say.
fresh_run_folder
"$build/corrupt-file" scramble bgmusic.mp3
damaged="with bgmusic.mp3 scrambled from its middle on"
wine_binary=$SHOW_BINARY
SHOW_BINARY="$build/quillmoor"
short_run "natively, $damaged" $short_seconds disk
SHOW_BINARY=$wine_binary
linux_said=$(show_said)
check "natively, $damaged: one line names the file and where the damage lies" "1 1" \
  "$(grep -cE '^quillmoor: cannot play bgmusic\.mp3: it is damaged [0-9.]+ s into the music \(.+\); the show runs silently$' \
    <<<"$linux_said") $(grep -c '' <<<"$linux_said")"
check "natively, $damaged: the sound output mixes silence" silence "$(recording)"
rm -f stderr.log sdlaudio.raw
short_run "$damaged" $short_seconds disk
check "$damaged: stderr says what Linux says" "$linux_said" "$(show_said)"
check "$damaged: the sound output mixes silence" silence "$(recording)"

echo "== without a console, what the show says goes to a message box"
# The ids of the visible windows titled Quillmoor, one a line: the show's, a box, or one that Wine has
# not yet taken down after an earlier run.
quillmoorWindows() {
  xdotool search --onlyvisible --name '^Quillmoor$' 2>/dev/null
}
# Prints the id of a visible window titled Quillmoor that is not among the ids in $1 (one a line);
# fails after $2 seconds.
waitForBox() {
  local deadline=$((SECONDS + $2)) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(quillmoorWindows | grep -vxF -e none -e "$1" | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
# closeBox WHAT BOX EXPECTED_EXIT: keeps a picture of the box, closes it and checks the exit code.
closeBox() {
  check "$1: a message box titled Quillmoor opens" yes "$([ "$2" != none ] && echo yes || echo no)"
  exit_status=running
  if [ "$2" != none ]; then
    import -window "$2" "$keep/message-box-$3.png" 2>/dev/null
    # A box that has only just appeared may not take keys yet: Return until it has gone.
    for _ in 1 2 3 4 5; do
      xdotool windowfocus --sync "$2" key Return 2>/dev/null
      wait_for_exit $show 4
      [ "$exit_status" = running ] || break
    done
  fi
  # What is left running under Wine is not a child of this shell: end the prefix's every process.
  [ "$exit_status" = running ] && { "$wineserver" -k; wait $show 2>/dev/null; }
  check "$1: closing the box ends the show with exit code $3" "$3" "$exit_status"
}
# Started by Windows' own start command, as Explorer starts it: with no standard handles at all, and
# in the program's own folder (the run folder's copy of it).
fresh_run_folder
echo "0 0" > resolution.txt
before=$(quillmoorWindows)
SDL_AUDIODRIVER=dummy "$wine" start /wait /unix "$PWD/quillmoor.exe" >/dev/null 2>&1 &
show=$!
closeBox "a refused resolution.txt" "$(waitForBox "$before" $window_timeout || echo none)" 1

fresh_run_folder
"$build/corrupt-file" truncate Textures/Grass1.jpg
SDL_AUDIODRIVER=dummy "$wine" start /wait /unix "$PWD/quillmoor.exe" >/dev/null 2>&1 &
show=$!
window=$(wait_for_window $window_timeout) || window=none
sleep $short_seconds
before=$(quillmoorWindows)
[ "$window" != none ] && xdotool windowfocus --sync "$window" key Escape
closeBox "a damaged JPEG, after Escape" "$(waitForBox "$before" 20 || echo none)" 0

echo "== the show as heard (tests/windows/heard.sh, on a screen, a sound server and a Wine prefix of its own)"
# Its beats are reported, not counted (docs/windows.md); everything else it checks counts.
QUILLMOOR_HEARD_BEATS_REPORTED=1 env -u QUILLMOOR_IN_XVFB bash "$here/heard.sh" "$build" "$windows_build" |
  tee "$keep/heard.log"
check "the show as heard under Wine (heard.sh)" 0 "${PIPESTATUS[0]}"

echo "== the picture against the reference frames (tests/windows/stills.sh, on a screen of its own)"
env -u QUILLMOOR_IN_XVFB bash "$here/stills.sh" "$windows_build" | tee "$keep/stills.log"
check "the Windows stills match the reference frames" 0 "${PIPESTATUS[0]}"

echo "== the full-screen path on Xorg's dummy driver (tests/windows/desktop.sh; as root only)"
bash "$here/desktop.sh" "$build" "$windows_build" | tee "$keep/desktop.log"
desktop_status=${PIPESTATUS[0]}
skipped=
if [ "$desktop_status" = 77 ] && [ "$(id -u)" -ne 0 ]; then
  skipped="the display mode checks, which need root"
  echo "SKIPPED: $skipped"
else
  # As root (CI runs as root) they must run: a skip there is a check that did not run.
  check "the display mode checks hold" 0 "$desktop_status"
fi

echo "== the installer (tests/windows/installer.sh, on a screen and in a Wine prefix of its own)"
env -u QUILLMOOR_IN_XVFB bash "$here/installer.sh" "$windows_build" | tee "$keep/installer.log"
check "the installer's checks hold" 0 "${PIPESTATUS[0]}"

if [ $failures -ne 0 ]; then
  echo "$failures Windows check(s) failed"
elif [ -n "$skipped" ]; then
  echo "the Windows checks that ran hold; skipped: $skipped"
else
  echo "all Windows checks hold"
fi
[ $failures -eq 0 ]
