#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its tests under Wine need, with those of
# tools/setup.sh (nsis makes the installer). Idempotent, as that script is.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

exec bash "$root/tools/setup.sh" \
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
  zip unzip wine64 nsis
