#!/usr/bin/env bash
# The program's identity (icon and version information), the zip's contents, and the installer as a
# player meets it, under Wine on a private Xvfb screen with a fresh prefix and home:
# a silent install for the current user; its files, its Start-menu and desktop shortcuts (target and
# working folder) and its Apps & features entry; the show started from the Start-menu shortcut opens at
# the size of the installed resolution.txt and ends with 0 on Escape; the registered quiet uninstall
# leaves the user's profile as it was before the install. Every check also runs on a deliberately
# broken input (a missing file, a missing shortcut, one elsewhere, an entry without its icon, a file
# left behind), where it must fail.
# Usage: installer.sh [BUILD_WINDOWS_DIR]; by default build-windows/ of this checkout.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=$(cd "${1:-$root/build-windows}" && pwd)

if [ -z "${QUILLMOOR_IN_XVFB:-}" ]; then
  QUILLMOOR_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$windows_build"
fi
source "$root/tests/e2e/lib.sh"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
window_timeout=60   # seconds for the show's window: the first start in a fresh prefix is slow
show_seconds=3      # long enough for the stage to be built and frames drawn
shortcut_size="640 480"  # written into the installed resolution.txt: only a start there can open this
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor'

version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$windows_build/cmake/product.nsh")
publisher=$(sed -n 's/^!define PUBLISHER "\(.*\)"$/\1/p' "$windows_build/cmake/product.nsh")
setup="$windows_build/Quillmoor-$version-setup.exe"
player_folder="$windows_build/Quillmoor"
[ -f "$setup" ] || { echo "FAILED: no $setup (run tools/build-windows.sh)"; exit 1; }

scratch=$(mktemp -d /tmp/quillmoor-installer.XXXXXX)
# A home of its own: Wine links the profile's Desktop to the home's, and the show must not land on ours.
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
# With a Desktop folder there, Wine links the profile's Desktop to it rather than to the home itself.
mkdir -p "$HOME/Desktop"
# No Mono or Gecko (their installers would ask), and no menu entries on this machine for the shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== Wine: preparing a fresh prefix"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
user_name=$(id -un)
profile="$WINEPREFIX/drive_c/users/$user_name"
install_win="C:\\users\\$user_name\\AppData\\Local\\Programs\\Quillmoor"
install_dir="$profile/AppData/Local/Programs/Quillmoor"
start_menu_shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quillmoor.lnk"
desktop_shortcut="$profile/Desktop/Quillmoor.lnk"

# The user's profile and home (which holds its Desktop) as a list of paths, without the temporary
# folders: the uninstaller runs from a copy of itself there, which is removed at the next restart.
profileListing() {
  (cd "$HOME" && find . | sed "s|^\.|home:|")
  (cd "$profile" && find . \( -path ./Temp -o -path ./AppData/Local/Temp \) -prune -o -print)
}

# shortcutFields LNK: the shortcut's target and its working folder, one a line, as Windows paths.
# Reads the shell link format: header, optional item list, link info (with the target's local path),
# then counted strings, of which the working folder is the third kind.
shortcutFields() {
  od -An -v -tu1 "$1" | awk '
    function u16(o) { return b[o] + 256 * b[o + 1] }
    function u32(o) { return u16(o) + 65536 * u16(o + 2) }
    function bit(value, mask) { return int(value / mask) % 2 }
    function ansi(o,   s) { s = ""; while (o < n && b[o] != 0) s = s sprintf("%c", b[o++]); return s }
    function utf16(o, count,   s, k) { s = ""; for (k = 0; k < count; k++) if (u16(o + 2 * k)) s = s sprintf("%c", u16(o + 2 * k)); return s }
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      if (n < 76 || u32(0) != 76) exit 1
      flags = u32(20); o = 76; target = ""; folder = ""
      if (bit(flags, 1)) o += 2 + u16(o)
      if (bit(flags, 2)) { if (bit(u32(o + 8), 1)) target = ansi(o + u32(o + 16)); o += u32(o) }
      wide = bit(flags, 128)
      for (mask = 4; mask <= 64; mask *= 2) {
        if (!bit(flags, mask)) continue
        count = u16(o); o += 2
        text = wide ? utf16(o, count) : ""
        o += wide ? 2 * count : count
        if (mask == 16) folder = text
      }
      print target; print folder
    }'
}

# shortcutVerdict LNK: "ok" when the shortcut starts quillmoor.exe in the install folder, else what is wrong.
shortcutVerdict() {
  [ -f "$1" ] || { echo "no shortcut"; return; }
  local fields target folder
  fields=$(shortcutFields "$1") || { echo "not a shell link"; return; }
  target=$(sed -n 1p <<<"$fields") folder=$(sed -n 2p <<<"$fields")
  [ "${target,,}" = "${install_win,,}\\quillmoor.exe" ] || { echo "starts '$target'"; return; }
  [ "${folder,,}" = "${install_win,,}" ] || { echo "works in '$folder'"; return; }
  echo ok
}

# regValue KEY NAME: the value's data as reg query shows it, or nothing. A query that finds nothing is
# asked twice more: once, in a fresh clone's run, one query of a value that was there (the quiet uninstall
# read it moments later) came back empty while the five before it had answered.
regValue() {
  local try value
  for try in 1 2 3; do
    value=$("$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p")
    [ -n "$value" ] && break
  done
  printf '%s\n' "$value"
}

# entryVerdict KEY: "ok" when the Apps & features entry names the program, its icon, version,
# publisher, size and both uninstall commands, else the first value that is missing or wrong.
entryVerdict() {
  local name expected actual size_kib
  size_kib=$(du -sk --apparent-size "$install_dir" | cut -f1)
  for name in DisplayName DisplayIcon DisplayVersion Publisher UninstallString QuietUninstallString; do
    case $name in
      DisplayName) expected=Quillmoor ;;
      DisplayIcon) expected="$install_win\\quillmoor.exe,0" ;;
      DisplayVersion) expected=$version ;;
      Publisher) expected=$publisher ;;
      UninstallString) expected="\"$install_win\\uninstall.exe\"" ;;
      QuietUninstallString) expected="\"$install_win\\uninstall.exe\" /S" ;;
    esac
    actual=$(regValue "$1" $name)
    [ "${actual,,}" = "${expected,,}" ] || { echo "$name is '$actual', not '$expected'"; return; }
  done
  # A DWORD in KiB, shown in hexadecimal: within a tenth of what the folder holds.
  actual=$(( $(regValue "$1" EstimatedSize) ))
  awk -v a="$actual" -v s="$size_kib" 'BEGIN { exit !(a > 0.9 * s && a < 1.1 * s) }' ||
    { echo "EstimatedSize is $actual KiB, the folder holds $size_kib KiB"; return; }
  echo ok
}

# filesVerdict FOLDER: "ok" when FOLDER holds exactly the player's folder, byte for byte, and the uninstaller.
filesVerdict() {
  local differences
  differences=$(diff -rq -x uninstall.exe "$player_folder" "$1" 2>&1)
  [ -z "$differences" ] || { echo "$differences" | head -n 1; return; }
  [ -f "$1/uninstall.exe" ] || { echo "no uninstall.exe"; return; }
  echo ok
}

# leftovers BEFORE AFTER: the paths in listing AFTER that listing BEFORE did not have.
leftovers() {
  comm -13 "$1" "$2" | tr '\n' ' '
}

# identityVerdict FILE: "ok" when the program file carries the icon (16 to 256 pixels) and the version
# information of this version, else what is missing.
identityVerdict() {
  local resources
  resources=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$1" 2>/dev/null)
  grep -q '^ *"\\020\\020\\000\\000", 1, 32,' <<<"$resources" || { echo "no 16-pixel icon"; return; }
  grep -q '^ *"\\000\\000\\000\\000", 1, 32,' <<<"$resources" || { echo "no 256-pixel icon"; return; }
  local name
  for name in ProductName ProductVersion FileVersion; do
    local expected=Quillmoor
    [ $name = ProductName ] || expected=$version
    grep -qxF "      VALUE \"$name\", \"$expected\"" <<<"$resources" || { echo "$name is not $expected"; return; }
  done
  echo ok
}

echo "== the program's identity and the zip's contents"
check "quillmoor.exe carries its icon and version $version" ok "$(identityVerdict "$player_folder/quillmoor.exe")"
check "a program file without them is refused (the engine's DLL)" yes \
  "$([ "$(identityVerdict "$player_folder/Irrlicht.dll")" != ok ] && echo yes || echo no)"
zip_listing=$(unzip -Z1 "$windows_build/Quillmoor.zip")
check "the zip holds no Linux icon theme" "" "$(grep '/icons/' <<<"$zip_listing")"
check "the zip holds the licences" yes "$(grep -qx Quillmoor/licences/README.txt <<<"$zip_listing" && echo yes || echo no)"

before="$scratch/profile-before.txt"
profileListing | sort >"$before"

echo "== silent install for the current user"
"$wine" "$setup" /S >/dev/null 2>&1
check "the installer ends with 0" 0 "$?"
"$wineserver" -w
check "the install folder holds the player's folder and the uninstaller" ok "$(filesVerdict "$install_dir")"
check "the Start-menu shortcut starts the show in the install folder" ok "$(shortcutVerdict "$start_menu_shortcut")"
check "the desktop shortcut starts the show in the install folder" ok "$(shortcutVerdict "$desktop_shortcut")"
check "the Apps & features entry" ok "$(entryVerdict "$uninstall_key")"

echo "== the same checks on broken inputs, where they must fail"
cp -r "$install_dir" "$scratch/broken-install"
rm "$scratch/broken-install/Textures/smoke2.jpg"
check "a folder without one texture is refused" yes "$([ "$(filesVerdict "$scratch/broken-install")" != ok ] && echo yes || echo no)"
check "a missing shortcut is refused" "no shortcut" "$(shortcutVerdict "$scratch/none.lnk")"
# A shortcut to the same program that starts elsewhere: its working folder's path is changed in place.
LC_ALL=C perl -pe 's/P\0r\0o\0g\0r\0a\0m\0s\0\\\0Q\0u\0i\0l\0l\0m\0o\0o\0r\0\0\0/P\0r\0o\0g\0r\0a\0m\0s\0\\\0Q\0u\0i\0l\0l\0m\0o\0o\0t\0\0\0/g' \
  "$start_menu_shortcut" >"$scratch/elsewhere.lnk"
check "a shortcut that works in another folder is refused" yes \
  "$(shortcutVerdict "$scratch/elsewhere.lnk" | grep -q "^works in" && echo yes || echo no)"
control_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmoorControl'
"$wine" reg copy "$uninstall_key" "$control_key" /f >/dev/null 2>&1
"$wine" reg delete "$control_key" /v DisplayIcon /f >/dev/null 2>&1
check "an entry without its icon is refused" yes \
  "$(entryVerdict "$control_key" | grep -q "^DisplayIcon" && echo yes || echo no)"
"$wine" reg delete "$control_key" /f >/dev/null 2>&1

echo "== the show, started as the Start-menu shortcut starts it"
echo "$shortcut_size" >"$install_dir/resolution.txt"
before_windows=$(xdotool search --onlyvisible --name '^Quillmoor$' 2>/dev/null)
SDL_AUDIODRIVER=dummy "$wine" start /wait /unix "$start_menu_shortcut" >/dev/null 2>&1 &
show=$!
window=$(wait_for_window $window_timeout) || window=none
check "its window appears" yes "$([ "$window" != none ] && [ -z "$before_windows" ] && echo yes || echo no)"
if [ "$window" != none ]; then
  check "its size is the installed resolution.txt's" "${shortcut_size/ /x}" \
    "$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
  sleep $show_seconds
  xdotool windowfocus --sync "$window" key Escape
fi
wait_for_exit $show 10
[ "$exit_status" = running ] && { "$wineserver" -k; wait $show 2>/dev/null; }
check "Escape ends it with 0" 0 "$exit_status"
"$wineserver" -w

echo "== the quiet uninstall that Apps & features would run"
quiet=$(regValue "$uninstall_key" QuietUninstallString)
# The command is a quoted program path and its arguments.
quiet_program=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$quiet")
quiet_arguments=$(sed -n 's/^"[^"]*" *//p' <<<"$quiet")
# shellcheck disable=SC2086  # the arguments are separate words
"$wine" "$quiet_program" $quiet_arguments >/dev/null 2>&1
# The uninstaller runs on as a copy of itself, so that it can remove its own file: wait for every process.
"$wineserver" -w
after="$scratch/profile-after.txt"
profileListing | sort >"$after"
check "the install folder is gone" no "$([ -e "$install_dir" ] && echo yes || echo no)"
check "the Apps & features entry is gone" "" "$(regValue "$uninstall_key" DisplayName)"
check "the profile holds nothing the install added" "" "$(leftovers "$before" "$after")"
sed '$a ./AppData/Local/Programs/Quillmoor/resolution.txt' "$after" | sort >"$scratch/profile-control.txt"
check "a file left behind is found" "./AppData/Local/Programs/Quillmoor/resolution.txt " \
  "$(leftovers "$before" "$scratch/profile-control.txt")"

[ $failures -eq 0 ] && echo "all installer checks hold" || echo "$failures installer check(s) failed"
[ $failures -eq 0 ]
