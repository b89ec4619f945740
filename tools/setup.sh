#!/usr/bin/env bash
# Installs every Debian package that building, running, testing, benchmarking, capturing and packaging need
# (sound servers included, for hearing the show as a listener does),
# and any further packages named as arguments (the Windows build names its own).
# Idempotent: when everything is present it installs nothing and never touches the network.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libirrlicht-dev libsdl2-dev libsdl2-mixer-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libjpeg62-turbo-dev libmp3lame-dev libfreetype-dev fonts-dejavu-core
  libmpg123-dev libebur128-dev
  libx11-dev libxrandr-dev libxdamage-dev xvfb xauth x11-utils x11-apps xdotool imagemagick libgl1-mesa-dri
  ffmpeg procps gdb
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon
  weston xwayland mutter python3-gi
  gstreamer1.0-tools gstreamer1.0-pipewire gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  desktop-file-utils appstream man-db mandoc dpkg-dev lintian file
  clang libclang-rt-dev assimp-testmodels libirrlicht-doc
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
