#!/usr/bin/env bash
# Refreshes the reference frames in tests/reference/ from the show as it is now: run it when the
# picture has changed on purpose, look at the new frames, and commit them.
# Usage: tools/refresh-reference-frames.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
source "$root/tests/reference/frames.sh"

cmake --build "$build" --target quillmoor-capture
capture_reference_frames "$build" "$root/tests/reference"
echo "refreshed: ${reference_times[*]} s in tests/reference/"
git -C "$root" status --short -- tests/reference
