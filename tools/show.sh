#!/usr/bin/env bash
# Sets up, builds and runs the show from its run folder. Without a display it runs under a private
# Xvfb screen of the size that resolution.txt asks for.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

bash "$root/tools/build.sh" "$build"

cd "$build/assets"
if [ -n "${DISPLAY:-}" ]; then
  exec ../quillmoor
fi
read -r width height _ < resolution.txt || true
[[ "${width:-}" =~ ^[0-9]+$ && "${height:-}" =~ ^[0-9]+$ ]] || { width=1024; height=768; }
screen="${width}x${height}x24"
echo "show: no display found; running under Xvfb with a ${screen} screen (nothing is shown on your screen)"
exec xvfb-run -a -s "-screen 0 ${screen}" ../quillmoor
