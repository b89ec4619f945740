#!/usr/bin/env bash
# Cross-builds for Windows, from Debian's own source packages, the libraries that Debian ships no
# MinGW build of: libpng, libjpeg-turbo, SDL2, libmpg123 (which checks the music and decodes it, as on
# Linux), SDL2_mixer (MP3 through libmpg123) and the Irrlicht engine with its OpenGL driver. Each is built
# once per machine into the folder given as $1 and reused while apt offers the same versions of its source
# (and of what it is linked with) and its builder below is unchanged.
# Usage: deps.sh CACHE_DIR. Prints the install prefix on its last line.
set -euo pipefail

cache=$1
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/mingw-toolchain.cmake"
prefix="$cache/prefix"
jobs=2  # the machine is shared: at most two compilers at once
triple=x86_64-w64-mingw32
mingw_root=/usr/$triple
mkdir -p "$cache/src" "$cache/build" "$cache/stamps" "$cache/logs" "$prefix"
exec 9>"$cache/lock"
flock 9  # one build per cache at a time; a second caller waits and then reuses the result

log() { echo "windows deps: $*" >&2; }

# Every version of a source package that apt knows, newest first. The key of a built library: a new
# version in the archive means a rebuild.
knownVersions() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -u | sort -r -V
}

# Where a source is unpacked: named without a version's epoch colon, which make cannot take in paths.
sourceDir() {
  echo "$cache/src/$1-${2//:/_}"
}

# The files that the .dsc $1 lists, one "SHA-256  name" a line, as sha256sum -c reads them.
dscFiles() {
  sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' "$1"
}

# Unpacks in folder $1 a source of which apt fetched all but upstream signatures (*.asc), which a
# mirror may not serve: apt checked the .dsc against the archive's index, and every other file it
# lists is checked here against its SHA-256 there; dpkg-source is then told not to look for the
# signatures. Fails when anything else is missing or differs.
unpackWithoutSignatures() {
  local work=$1 package=$2 version=$3 fetch_log="$cache/logs/fetch-$2.log" dsc unsigned
  dsc=$(find "$work" -maxdepth 1 -name '*.dsc' | head -n1)
  [ -n "$dsc" ] || return 1
  unsigned=$(cd "$work" && dscFiles "$dsc" | awk '$2 ~ /\.asc$/ { print $2 }' |
    while read -r name; do [ -e "$name" ] || echo "$name"; done)
  [ -n "$unsigned" ] || return 1
  (cd "$work" && dscFiles "$dsc" | grep -v '\.asc$' | sha256sum --quiet -c -) >>"$fetch_log" 2>&1 || return 1
  log "source $package $version: the archive does not serve ${unsigned//$'\n'/ }; unpacking the" \
    "files fetched, each checked against its SHA-256 in the .dsc, without it"
  (cd "$work" && dpkg-source --no-check -x "$(basename "$dsc")") >>"$fetch_log" 2>&1
}

# Unpacks the newest version of source package $1 that the archive actually serves (a mirror may
# list a version before it holds its files) and prints that version.
fetchSource() {
  local package=$1 version
  while read -r version; do
    [ -d "$(sourceDir "$package" "$version")" ] && { echo "$version"; return 0; }
    local work="$cache/src/.fetch-$package"
    rm -rf "$work" && mkdir -p "$work"
    if (cd "$work" && apt-get source -q "$package=$version" >"$cache/logs/fetch-$package.log" 2>&1) ||
      unpackWithoutSignatures "$work" "$package" "$version"; then
      local unpacked
      unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
      mv "$unpacked" "$(sourceDir "$package" "$version")"
      rm -rf "$work"
      echo "$version"
      return 0
    fi
    log "source $package $version could not be fetched; trying an older one"
  done < <(knownVersions "$package")
  log "no version of source package $package could be fetched (see $cache/logs/fetch-$package.log)"
  return 1
}

# The key under which a library is built by builder $1: its own and its inputs' known versions (the
# packages that follow), and the builder's text, so that a changed option builds it again.
keyOf() {
  local builder=$1 package
  shift
  for package in "$@"; do printf '%s=%s;' "$package" "$(knownVersions "$package" | tr '\n' ',')"; done
  printf 'builder=%s;' "$(declare -f "$builder" | sha256sum | cut -c1-16)"
}

# Builders chain their steps with &&: they run as the condition of an if, where set -e does not act.

# Runs builder $2 for source package $1 unless the stamp says the same key was built before.
# Further arguments name source packages linked into this one, whose versions join the key.
buildOnce() {
  local package=$1 builder=$2
  shift 2
  local key stamp="$cache/stamps/$package"
  key=$(keyOf "$builder" "$package" "$@")
  if [ -f "$stamp" ] && [ "$(head -n1 "$stamp")" = "$key" ]; then
    log "$package: reusing the build in $prefix"
    return 0
  fi
  local version start seconds
  start=$(date +%s)
  version=$(fetchSource "$package")
  local src build="$cache/build/$package"
  src=$(sourceDir "$package" "$version")
  rm -rf "$build" && mkdir -p "$build"
  log "$package $version: building (log: $cache/logs/$package.log)"
  if ! "$builder" "$src" "$build" >"$cache/logs/$package.log" 2>&1; then
    tail -n 30 "$cache/logs/$package.log" >&2
    log "$package $version: build failed"
    return 1
  fi
  seconds=$(( $(date +%s) - start ))
  printf '%s\nversion %s, built in %d s\n' "$key" "$version" "$seconds" >"$stamp"
  log "$package $version: built in $seconds s"
}

crossCmake() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUILLMOOR_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_BINDIR=bin -DCMAKE_INSTALL_INCLUDEDIR=include "$@" &&
    cmake --build "$build" -j"$jobs" &&
    cmake --install "$build"
}

# Static, linked into the engine's DLL; zlib is Debian's MinGW package.
buildPng() {
  crossCmake "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$mingw_root/include" -DZLIB_LIBRARY="$mingw_root/lib/libz.a"
}

# Static, linked into the engine's DLL. The engine uses the libjpeg 6b interface, as on Linux.
# This project's install folders must be given as full paths: it takes relative ones from the
# current directory.
buildJpeg() {
  crossCmake "$1" "$2" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_BINDIR="$prefix/bin" \
    -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" -DCMAKE_INSTALL_DOCDIR="$prefix/share/doc/libjpeg-turbo"
}

buildSdl() {
  crossCmake "$1" "$2" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
}

# MP3 through libmpg123, linked as the show links it, and WAVE; no other formats, which would need
# libraries of their own. Not the decoder bundled in the source (dr_mp3): it keeps the encoder's delay
# and the stream's info frame, 51 ms of silence before the music, that libmpg123 trims as on Linux.
buildMixer() {
  crossCmake "$1" "$2" -DBUILD_SHARED_LIBS=ON -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
    -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=OFF -DSDL2MIXER_MP3_MPG123=ON -DSDL2MIXER_MP3_MPG123_SHARED=OFF \
    -DSDL2MIXER_WAVE=ON \
    -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
    -DSDL2MIXER_VORBIS= -DSDL2MIXER_CMD=OFF
}

# The decoding library alone, by the source's own configure for the host, which names it as upstream
# does (libmpg123-0.dll): only its targets are built and installed (no programs, no output library),
# with no output modules and no network streams. A DLL, which a player may replace, as its licence
# (LGPL-2.1) provides.
buildMpg123() {
  local src=$1 build=$2
  (cd "$build" && "$src/configure" --host=$triple --prefix="$prefix" --enable-shared --disable-static \
    --disable-modules --with-audio=dummy --disable-network CC=$triple-gcc-posix) &&
    make -C "$build" -j"$jobs" src/libmpg123/libmpg123.la &&
    make -C "$build" install-libLTLIBRARIES install-nodist_includeHEADERS install-includeHEADERS \
      install-pkgconfigDATA lib_LTLIBRARIES=src/libmpg123/libmpg123.la \
      nodist_include_HEADERS=src/libmpg123/mpg123.h include_HEADERS=src/libmpg123/fmt123.h \
      pkgconfig_DATA=libmpg123.pc
}

# The engine's own Makefile and its win32 target, on a copy of the source. Its OpenGL driver only:
# the Direct3D drivers and the DirectInput joystick need a DirectX SDK, bzip2 archives a library that
# Debian has no MinGW build of, and the two software renderers, which the show never uses, would
# double the build's time.
buildIrrlicht() {
  local src=$1 build=$2
  cp -a "$src/." "$build/" &&
    sed -i 's/ -ld3dx9d//' "$build/source/Irrlicht/Makefile" &&
    mkdir -p "$build/bin/Win32-gcc" "$build/lib/Win32-gcc" &&
    CPPFLAGS="-I$prefix/include -DNO_IRR_COMPILE_WITH_BZIP2_ -DNO_IRR_COMPILE_WITH_DIRECT3D_8_ \
      -DNO_IRR_COMPILE_WITH_SOFTWARE_ -DNO_IRR_COMPILE_WITH_BURNINGSVIDEO_" \
    LDFLAGS="-L$prefix/lib -static-libgcc -static-libstdc++ -lpng16 -ljpeg $mingw_root/lib/libz.a" \
      make -C "$build/source/Irrlicht" -j"$jobs" win32 NDEBUG=1 \
        CXX=$triple-g++-posix CC=$triple-gcc-posix AR=$triple-ar &&
    mkdir -p "$prefix/include/irrlicht" "$prefix/bin" "$prefix/lib" &&
    cp "$build"/include/*.h "$prefix/include/irrlicht/" &&
    cp "$build/bin/Win32-gcc/Irrlicht.dll" "$prefix/bin/" &&
    cp "$build/lib/Win32-gcc/libIrrlicht.a" "$prefix/lib/libIrrlicht.dll.a"
}

buildOnce libpng1.6 buildPng
buildOnce libjpeg-turbo buildJpeg
buildOnce libsdl2 buildSdl
buildOnce mpg123 buildMpg123
buildOnce libsdl2-mixer buildMixer libsdl2 mpg123
buildOnce irrlicht buildIrrlicht libpng1.6 libjpeg-turbo
echo "$prefix"
