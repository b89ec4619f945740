#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests on the engine's null device and end-to-end runs of
# the real show under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

bash "$root/tools/build.sh" "$build"
cd "$build"
# A job per core: the checks that judge time are marked to run alone (tests/CMakeLists.txt).
ctest --output-on-failure -j"$(nproc)" "$@"
