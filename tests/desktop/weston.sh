#!/usr/bin/env bash
# The real show on weston 10's desktop, through its Xwayland: weston with its desktop shell, nested in a
# 1920x1080 Xvfb screen (its x11 backend), so that a capture of that screen is exactly what weston
# composes. Keys go in through weston's own input path: XTEST on the outer screen, which weston reads
# from its window there; nothing is injected into Xwayland. The cases are tests/desktop/compositor_cases.sh.
# Usage: bash tests/desktop/weston.sh BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/compositor_cases.sh"
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

output=1920x1080
start_seconds=20       # for Xvfb, weston and Xwayland to accept clients

open_scratch weston

Xvfb -displayfd 3 -screen 0 ${output}x24 -nolisten tcp 3>"$scratch/outer" >/dev/null 2>&1 &
pids+=($!)
wait_until '[ -s "$scratch/outer" ]' $start_seconds || { echo "FAILED: Xvfb did not start"; exit 1; }
outer=:$(head -n 1 "$scratch/outer")

mkdir -m 700 "$scratch/runtime"
# The pixman renderer: with the GL one (llvmpipe) on Xvfb, weston's output was seen to stop updating.
XDG_RUNTIME_DIR="$scratch/runtime" DISPLAY=$outer weston --backend=x11-backend.so --xwayland --use-pixman \
  --config="$here/weston.ini" --width=${output%x*} --height=${output#*x} \
  --socket=quillmoor-wayland --log="$scratch/weston.log" >/dev/null 2>&1 &
pids+=($!)
wait_until 'grep -q "xserver listening on display" "$scratch/weston.log" 2>/dev/null' $start_seconds ||
  { echo "FAILED: weston did not start; its log ends:"; tail -n 20 "$scratch/weston.log" | sed 's/^/  /'; exit 1; }
export DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$scratch/weston.log" | tail -n 1)
echo "weston on $outer, its Xwayland on $DISPLAY"
cd "$run"

press() { pressed_at=$(now_us); DISPLAY=$outer xdotool key "$1"; }
capture() { DISPLAY=$outer timeout 20 import -window root "$1"; }

# The pointer rests in the output's far corner, where weston draws none of it, out of the desktop's picture.
DISPLAY=$outer xdotool mousemove $((${output%x*} - 1)) $((${output#*x} - 1))
start_control_client
run_cases

[ $failures -eq 0 ]
