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
# The scene's proportions in the window weston resized: the capture program opens its window as the
# show does, at 1024x768, and weston gives it the output's size. Its still of 13 s (drawn at the
# window's size) must show the red hero with the proportions it has on a plain X server's 1920x1080
# window: its width to its height, and its height to the window's, within 2 %.
proportions_case() {
  local on_weston="$scratch/stills-weston" on_xorg="$scratch/stills-xvfb" still=still-13.000.png size
  "$build/quillmoor-capture" --size 1024x768 --stills 13 -o "$on_weston" >"$scratch/capture.log" 2>&1 ||
    sed 's/^/  capture: /' "$scratch/capture.log"
  # Without a display the capture starts its own Xvfb, of the size asked.
  env -u DISPLAY "$build/quillmoor-capture" --size "$output" --stills 13 -o "$on_xorg" >"$scratch/capture.log" 2>&1 ||
    sed 's/^/  capture: /' "$scratch/capture.log"
  size=$(identify -format '%wx%h' "$on_weston/$still" 2>/dev/null)
  check "proportions: weston draws the 1024x768 window at the output's size" "$output" "$size"
  local weston xorg
  weston=$(hero_box "$on_weston/$still")
  xorg=$(hero_box "$on_xorg/$still")
  if [ -z "$weston" ] || [ -z "$xorg" ]; then
    fail "proportions: no red hero to measure (weston: '$weston', plain X: '$xorg')"
    return
  fi
  local wl wt ww wh xl xt xw xh
  read -r wl wt ww wh <<<"$weston"
  read -r xl xt xw xh <<<"$xorg"
  echo "  proportions: the hero ${ww}x${wh} on weston, ${xw}x${xh} on a plain X server"
  check "proportions: the hero's width to its height as on a plain X server, within 2 %" yes \
    "$(within_percent "$(awk -v w="$ww" -v h="$wh" 'BEGIN { print w / h }')" \
      "$(awk -v w="$xw" -v h="$xh" 'BEGIN { print w / h }')" 2 && echo yes || echo no)"
  check "proportions: the hero's height as on a plain X server, within 2 %" yes \
    "$(within_percent "$wh" "$xh" 2 && echo yes || echo no)"
}

# QUILLMOOR_WAYLAND_CASES may name "proportions" beside the shared cases.
wanted=" ${QUILLMOOR_WAYLAND_CASES:-Escape close SIGINT SIGTERM SIGHUP end proportions} "
others=$(echo ${wanted/ proportions / })
[ -n "$others" ] && QUILLMOOR_WAYLAND_CASES=$others run_cases
[[ $wanted == *" proportions "* ]] && proportions_case

[ $failures -eq 0 ]
