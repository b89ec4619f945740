#!/usr/bin/env bash
# Installs what is missing and builds the project (or only the targets named) in a build folder.
# Usage: bash tools/build.sh [BUILD_DIR [TARGET...]]   (default: build, everything)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
