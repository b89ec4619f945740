#!/usr/bin/env bash
# Builds the show for 64-bit Windows on this Debian machine: build-windows/Quillmoor/ (quillmoor.exe,
# the DLLs it needs, the run-time files and the licences), build-windows/Quillmoor.zip, which a player
# unzips and starts by double-clicking quillmoor.exe, and build-windows/Quillmoor-VERSION-setup.exe, the
# installer. The libraries that Debian has no MinGW build of are cross-built once per machine from
# Debian's source packages (tools/windows/deps.sh) and reused.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-windows"
jobs=2  # the machine is shared

if [ -n "${QUILLMOOR_WINDOWS_CACHE:-}" ]; then
  cache=$QUILLMOOR_WINDOWS_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/quillmoor-windows
else
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillmoor-windows"
fi

bash "$root/tools/windows/setup.sh"
bash "$root/tools/windows/deb_src.sh"
prefix=$(bash "$root/tools/windows/deps.sh" "$cache" | tail -n1)

# The run-time files come from the host's own build of the generator.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$jobs" --target assets run_folder

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=
cmake -S "$root" -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows/mingw-toolchain.cmake" -DQUILLMOOR_WINDOWS_PREFIX="$prefix" \
  -DQUILLMOOR_HOST_RUN_DIR="$root/build/assets" >/dev/null
# The capture program too: its stills check the picture under Wine (tests/windows/stills.sh).
cmake --build "$out/cmake" -j"$jobs" --target quillmoor quillmoor-capture

bash "$root/tools/windows/package.sh" "$out/cmake/quillmoor.exe" "$prefix" "$root/build/assets" "$out"
echo "windows: $out/Quillmoor.zip and $(cd "$out" && ls Quillmoor-*-setup.exe)"
