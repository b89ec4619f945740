#!/usr/bin/env bash
# The installed show: `cmake --install` into a scratch prefix lays out exactly the expected files, the
# desktop entry, AppStream data and manual pages validate, and the launcher, started from a home folder
# or /tmp, picks the player's resolution.txt or the installed default, answers --help and --version,
# passes the show's errors on, and leaves nothing behind. The capture launcher writes a still.
# Usage: installed.sh BUILD_DIR. Starts its own Xvfb.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
in_private_screen "$0" "$build"
scratch=$(mktemp -d /tmp/quillmoor-installed.XXXXXX)
trap '[ -n "${show:-}" ] && kill -9 "$show" 2>/dev/null; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1
check "cmake --install succeeds" 0 $?

# Every installed file, and nothing else: no test, benchmark or build tool slips in.
expected_files() {
  printf '%s\n' bin/quillmoor bin/quillmoor-capture \
    libexec/quillmoor/quillmoor libexec/quillmoor/quillmoor-capture libexec/quillmoor/run-folder.sh \
    share/quillmoor/resolution.txt share/quillmoor/bgmusic.mp3 \
    share/quillmoor/Models/Brindo.X share/quillmoor/Models/Tree1GrassScene.X \
    share/applications/org.quillmoor.Quillmoor.desktop share/metainfo/org.quillmoor.Quillmoor.metainfo.xml \
    share/man/man6/quillmoor.6.gz share/man/man6/quillmoor-capture.6.gz share/doc/quillmoor/copyright share/doc/quillmoor/changelog.gz
  for t in name.png partycoded.png credits.png Grass1.jpg street_tex.jpg 02_gaia.png 05_witchdrum.png smoke2.jpg; do
    echo "share/quillmoor/Textures/$t"
  done
  for size in 16 24 32 48 64 128 256; do echo "share/icons/hicolor/${size}x${size}/apps/quillmoor.png"; done
}
check "the installed files are exactly the expected ones" "$(expected_files | sort)" \
  "$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"
check "launchers are executable" "yes yes" \
  "$( [ -x "$prefix/bin/quillmoor" ] && echo yes) $( [ -x "$prefix/bin/quillmoor-capture" ] && echo yes)"
check "the launcher is a POSIX shell script" "#!/bin/sh" "$(head -n 1 "$prefix/bin/quillmoor")"
for size in 16 48 256; do
  check "the ${size}px icon is a ${size}x${size} PNG with alpha" "PNG ${size}x${size} srgba" \
    "$(identify -format '%m %wx%h %[channels]' "$prefix/share/icons/hicolor/${size}x${size}/apps/quillmoor.png")"
done

# Validators: each prints what it finds and fails on errors (and warnings, for the manual pages).
desktop-file-validate "$prefix/share/applications/org.quillmoor.Quillmoor.desktop"
check "desktop-file-validate passes the desktop entry" 0 $?
appstreamcli validate --no-net "$prefix/share/metainfo/org.quillmoor.Quillmoor.metainfo.xml"
check "appstreamcli passes the metadata" 0 $?
for page in quillmoor quillmoor-capture; do
  mandoc -T lint -W warning "$prefix/share/man/man6/$page.6.gz"
  check "mandoc finds nothing to warn of in $page(6)" 0 $?
  check "$page(6) names the size file" 1 \
    "$(man -l "$prefix/share/man/man6/$page.6.gz" 2>/dev/null | grep -c 'resolution.txt' | awk '{ print ($1 > 0) }')"
done

launcher=$prefix/bin/quillmoor
home=$scratch/home
runs=$scratch/tmp  # TMPDIR of every run, so that anything left behind is seen
mkdir -p "$home" "$runs"

# Runs the launcher with a clean environment: HOME and TMPDIR are the scratch ones, and any further
# NAME=VALUE arguments are added. The show's stdout and stderr land in $scratch/out and $scratch/err.
launch() {
  env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" TMPDIR="$runs" SDL_AUDIODRIVER=dummy "$@" \
    >"$scratch/out" 2>"$scratch/err"
}
# The same in the background; $show is the launcher's own pid (env replaces itself with it).
start_launcher() {
  env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" TMPDIR="$runs" SDL_AUDIODRIVER=dummy "$@" \
    >"$scratch/out" 2>"$scratch/err" &
  show=$!
}

launch "$launcher" --version
check "--version exits 0" 0 $?
check "--version prints the project's version" "quillmoor $version" "$(cat "$scratch/out")"
for args in "--help" "-h"; do
  launch "$launcher" $args
  check "$args exits 0" 0 $?
  check "$args names the installed default size file" 1 \
    "$(grep -c "is read from $prefix/share/quillmoor/resolution.txt" "$scratch/out")"
  check "$args says what Escape does" 1 "$(grep -c 'Escape ends the show' "$scratch/out")"
done
for args in "--fullscreen" "--help --version" "extra"; do
  launch "$launcher" $args
  check "'$args' is refused with 2" 2 $?
  check "'$args' is refused in one line" 1 "$(wc -l < "$scratch/err")"
done
check "--help and --version open no window" "" "$(xdotool search --name '^Quillmoor$' 2>/dev/null)"

# One case a line: the folder the launcher is started from, the size files that exist (config folder
# relative to the scratch root, and its contents), extra environment, and the window size expected.
#   start  user-file                         contents   environment                     window
cases=(
  "home    -                                 -          -                               1024x768"
  "home    xdg/quillmoor/resolution.txt      800x600    XDG_CONFIG_HOME=$scratch/xdg    800x600"
  "tmp     home/.config/quillmoor/resolution.txt 640x480 -                              640x480"
  "tmp     home/.config/quillmoor/resolution.txt 640x480 XDG_CONFIG_HOME=$scratch/empty 1024x768"
  "home    home/.config/quillmoor/resolution.txt 640x480 XDG_CONFIG_HOME=relative/path  640x480"
)
home_listing() { (cd "$home" && find . | sort); }
prefix_listing() { (cd "$prefix" && find . -type f -exec md5sum {} + | sort); }
installed_before=$(prefix_listing)
for line in "${cases[@]}"; do
  read -r start file size environment window <<<"$line"
  rm -rf "$scratch/xdg" "$home/.config"
  if [ "$file" != - ]; then
    mkdir -p "$(dirname "$scratch/$file")"
    echo "${size/x/ }" > "$scratch/$file"
  fi
  extra=()
  [ "$environment" != - ] && extra=("$environment")
  what="from $start, user file ${file}, ${environment}"
  before=$(home_listing)
  if [ "$start" = home ]; then cd "$home"; else cd /tmp; fi
  start_launcher "${extra[@]}" "$launcher"
  id=$(wait_for_window 30) || id=none
  check "$what: window size" "$window" "$(xdotool getwindowgeometry "$id" 2>/dev/null | awk '/Geometry/ { print $2 }')"
  check "$what: one working folder while it runs" 1 "$(find "$runs" -mindepth 1 -maxdepth 1 | wc -l)"
  [ "$id" != none ] && xdotool windowfocus --sync "$id" key Escape 2>/dev/null
  wait_for_exit $show 15
  [ "$exit_status" = running ] && kill -9 $show
  show=
  check "$what: Escape ends it with 0" 0 "$exit_status"
  check "$what: nothing left in TMPDIR" "" "$(ls -A "$runs")"
  check "$what: the home folder is unchanged" "$before" "$(home_listing)"
done
cd "$scratch"
check "the installed tree is unchanged by the runs" "$installed_before" "$(prefix_listing)"

# An unusable size from the player's file: the show's own line and exit 1, then the launcher's line
# naming the file that was used.
mkdir -p "$scratch/xdg/quillmoor"
echo "0 0" > "$scratch/xdg/quillmoor/resolution.txt"
launch XDG_CONFIG_HOME="$scratch/xdg" "$launcher"
check "a 0x0 size ends with 1" 1 $?
check "the show's line names resolution.txt" 1 "$(grep -c 'cannot open a 0x0 window.*resolution.txt' "$scratch/err")"
check "the launcher names the file in use" 1 "$(grep -c "size file in use was $scratch/xdg/quillmoor/resolution.txt" "$scratch/err")"
check "nothing left in TMPDIR after a failed start" "" "$(ls -A "$runs")"
rm -rf "$scratch/xdg"

# A terminate sent to the launcher ends the show too, with the show's own status for it, within lib.sh's
# end_ms, its window leaving the screen while it runs; and the working folder still goes.
start_launcher "$launcher"
id=$(wait_for_window 30) || id=none
limit_ms=$end_ms
check "the show's window appears" 1 "$([ "$id" != none ] && echo 1)"
watch_window_leave "$id" "$(pgrep -P $show -x quillmoor)" $((limit_ms / 1000 + 2))
kill -TERM $show
wait_for_exit $show "$(seconds_of_ms $limit_ms)"
[ "$exit_status" = running ] && { kill -9 $show; wait $show 2>/dev/null; }
show=
check "a terminated launcher ends with the show's $(end_status SIGTERM) within $limit_ms ms" "$(end_status SIGTERM)" "$exit_status"
check_window_left "a terminated launcher"
check "nothing left in TMPDIR after a terminate" "" "$(ls -A "$runs")"

# The capture launcher, started from an empty folder, takes the player's size and writes there.
mkdir -p "$scratch/xdg/quillmoor" "$scratch/stills"
echo "320 240" > "$scratch/xdg/quillmoor/resolution.txt"
cd "$scratch/stills"
launch XDG_CONFIG_HOME="$scratch/xdg" "$prefix/bin/quillmoor-capture" --stills 1 -o .
check "the capture launcher exits 0" 0 $?
check "it writes a still of the player's size where it is started" "320x240" \
  "$(identify -format '%wx%h' still-1.000.png 2>/dev/null)"
check "nothing left in TMPDIR after a capture" "" "$(ls -A "$runs")"
cd "$scratch"

[ $failures -eq 0 ]
