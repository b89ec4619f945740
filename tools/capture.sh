#!/usr/bin/env bash
# Sets up, builds and captures the show to a video, quillmoor.mp4 in the current folder by default.
# Every option goes to quillmoor-capture (see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

bash "$root/tools/build.sh" "$build" quillmoor-capture
exec "$build/quillmoor-capture" "$@"
