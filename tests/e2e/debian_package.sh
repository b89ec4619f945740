#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` makes a .deb whose Depends name the libraries the binaries link,
# lintian finds no error in it, and once installed on this machine the show starts from a scratch
# folder with the player's size; the package is removed again, also when a check fails.
# Usage: debian_package.sh BUILD_DIR. Needs root, or sudo without a password, for dpkg; starts its own
# Xvfb.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
package=quillmoor

source "$here/lib.sh"
in_private_screen "$0" "$build"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "FAILED: installing the package needs root, or sudo without a password"; exit 1; }
  as_root=(sudo -n)
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
  echo "FAILED: $package is already installed here; this test will not replace or remove it"
  exit 1
fi

scratch=$(mktemp -d /tmp/quillmoor-deb.XXXXXX)
installed=no
cleanup() {
  [ -n "${show:-}" ] && kill -9 "$show" 2>/dev/null
  [ $installed = yes ] && "${as_root[@]}" dpkg --purge "$package" >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM  # so that the package is removed when the test is stopped, too

# Packs into the scratch folder, so that no other run's package is picked up.
(cd "$build" && cpack -G DEB -B "$scratch/pack") >"$scratch/cpack.log" 2>&1
check "cpack -G DEB succeeds" 0 $?
deb=$(ls "$scratch"/pack/${package}_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$scratch/cpack.log"; echo "FAILED: no .deb was made"; exit 1; }
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries the show links, as dpkg-shlibdeps names their packages on Debian 12 (OpenGL through
# the vendor-neutral libOpenGL and libGLX).
for library in libirrlicht1.8 libsdl2-2.0-0 libsdl2-mixer-2.0-0 libx11-6 libopengl0 libglx0 libc6 libstdc++6; do
  check "Depends names $library" 1 "$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -cxF "$library")"
done
check "the package's section" graphics "$(dpkg-deb -f "$deb" Section)"

lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
check "lintian runs and passes the package" 0 $?
sed 's/^/  lintian: /' "$scratch/lintian.log"
check "lintian finds no error" 0 "$(grep -c '^E: ' "$scratch/lintian.log")"

installed=yes  # before dpkg, so that a stop while it runs still leads to the removal
"${as_root[@]}" dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1
status=$?
check "dpkg installs it" 0 $status
[ $status -eq 0 ] || cat "$scratch/dpkg.log"
check "the launcher is on the PATH" /usr/bin/quillmoor "$(command -v quillmoor)"

# The player's size in a scratch config folder, started from an empty scratch folder.
mkdir -p "$scratch/config/quillmoor" "$scratch/start" "$scratch/runs"
echo "800 600" > "$scratch/config/quillmoor/resolution.txt"
cd "$scratch/start"
env XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch/runs" SDL_AUDIODRIVER=dummy quillmoor \
  >/dev/null 2>"$scratch/stderr.log" &
show=$!
window=$(wait_for_window 30) || window=none
check "the installed show's window is 800x600" 800x600 \
  "$(xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/ { print $2 }')"
sleep 1
[ "$window" != none ] && xdotool windowfocus --sync "$window" key Escape 2>/dev/null
wait_for_exit $show 15
[ "$exit_status" = running ] && kill -9 $show
show=
check "Escape ends it with 0" 0 "$exit_status"
[ "$exit_status" = 0 ] || sed 's/^/  its stderr: /' "$scratch/stderr.log"
check "the scratch folder it started in stays empty" "" "$(ls -A "$scratch/start")"
check "its working folder is gone" "" "$(ls -A "$scratch/runs")"
cd /

"${as_root[@]}" dpkg --purge "$package" >"$scratch/dpkg.log" 2>&1
check "dpkg removes it" 0 $?
installed=no
check "nothing of it is left in /usr" "" \
  "$(ls -d /usr/bin/quillmoor* /usr/libexec/quillmoor /usr/share/quillmoor 2>/dev/null)"

[ $failures -eq 0 ]
