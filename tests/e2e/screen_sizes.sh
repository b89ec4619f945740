#!/usr/bin/env bash
# The show on screens of every common size and shape: stills at 1280x720, 1920x1080, 2560x1440,
# 3840x2160 and 800x600 beside 1024x768, for which the end titles are laid out. Each title's drawn box
# (the pixels a still with it differs from the same still of a run folder without its image) must be
# centred within 1 % of the window's middle, keep its width and height in proportion to the window's
# height within 2 % of what they are at 1024x768, and lie wholly inside the window; the red hero at 13 s
# must keep its height in proportion to the window's height, and its width to its height (no stretch),
# within 2 %. The checks are also run on a still drawn the old way, titles at their 1024x768 size and
# place, which must fail them.
# Usage: screen_sizes.sh BUILD_DIR. The captures start their own Xvfb where there is no display.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd)
sizes=(1024x768 1280x720 1920x1080 2560x1440 3840x2160 800x600)
hero_time=13
titles_time=41  # all three titles shown
titles=(name.png partycoded.png credits.png)
capture_fps=10  # the stills fall on whole seconds; the frames between are drawn only to be passed over

work=$(mktemp -d /tmp/quillmoor-sizes.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The run folder as built, and one copy without each title image. The capture finds its run folder
# beside its own program file, so each copy has its own program beside it.
for title in "${titles[@]}"; do
  mkdir -p "$work/without-$title"
  cp "$build/quillmoor-capture" "$work/without-$title/"
  cp -r "$build/assets" "$work/without-$title/assets"
  rm "$work/without-$title/assets/Textures/$title"
done

# capture PROGRAM SIZE TIMES OUT
capture() {
  "$1" --size "$2" --fps $capture_fps --stills "$3" -o "$4" >"$work/capture.log" 2>&1 || { sed 's/^/  /' "$work/capture.log"; return 1; }
}

still() { awk -v t="$1" 'BEGIN { printf "still-%.3f.png", t }'; }

declare -A title_w title_h  # at 1024x768
hero_height_share="" hero_shape=""
for size in "${sizes[@]}"; do
  W=${size%x*} H=${size#*x}
  out=$work/$size
  if ! capture "$build/quillmoor-capture" "$size" "$hero_time,$titles_time" "$out/full"; then
    fail "$size: the show could not be captured"
    continue
  fi
  for title in "${titles[@]}"; do
    capture "$work/without-$title/quillmoor-capture" "$size" "$titles_time" "$out/without-$title" ||
      fail "$size: the show without $title could not be captured"
  done

  # The titles.
  for title in "${titles[@]}"; do
    box=$(drawn_box "$out/full/$(still $titles_time)" "$out/without-$title/$(still $titles_time)")
    if [ -z "$box" ]; then
      fail "$size: $title is not drawn"
      continue
    fi
    read -r left top w h <<<"$box"
    echo "   $size: $title drawn at ${w}x${h}+${left}+${top}"
    centre=$(awk -v l="$left" -v w="$w" 'BEGIN { print l + w / 2 }')
    awk -v c="$centre" -v W="$W" 'BEGIN { d = c - W / 2; if (d < 0) d = -d; exit !(d <= 0.01 * W) }' &&
      echo "ok: $size: $title centred (column $centre of $W)" ||
      fail "$size: $title centred on column $centre, more than 1 % from the middle of $W"
    [ "$left" -gt 0 ] && [ $((left + w)) -lt "$W" ] && echo "ok: $size: nothing of $title cut at the sides" ||
      fail "$size: $title reaches the window's side (${w}x${h}+${left}+${top})"
    if [ "$size" = 1024x768 ]; then
      title_w[$title]=$w title_h[$title]=$h
      continue
    fi
    for side in w h; do
      measured=$([ $side = w ] && echo "$w" || echo "$h")
      base=$([ $side = w ] && echo "${title_w[$title]}" || echo "${title_h[$title]}")
      expected=$(awk -v b="$base" -v H="$H" 'BEGIN { print b * H / 768 }')
      within_percent "$measured" "$expected" 2 &&
        echo "ok: $size: $title's $([ $side = w ] && echo width || echo height) $measured in proportion (expected $expected)" ||
        fail "$size: $title's $([ $side = w ] && echo width || echo height) is $measured, not within 2 % of $expected"
    done
  done

  # The hero.
  box=$(hero_box "$out/full/$(still $hero_time)")
  if [ -z "$box" ]; then
    fail "$size: no red hero at $hero_time s"
    continue
  fi
  read -r left top w h <<<"$box"
  share=$(awk -v h="$h" -v H="$H" 'BEGIN { print h / H }')
  shape=$(awk -v w="$w" -v h="$h" 'BEGIN { print w / h }')
  echo "   $size: hero ${w}x${h}+${left}+${top}: height $share of the window's, width $shape of its height"
  if [ "$size" = 1024x768 ]; then
    hero_height_share=$share hero_shape=$shape
    continue
  fi
  within_percent "$share" "$hero_height_share" 2 && echo "ok: $size: the hero's height in proportion" ||
    fail "$size: the hero's height is $share of the window's, not within 2 % of $hero_height_share"
  within_percent "$shape" "$hero_shape" 2 && echo "ok: $size: the hero not stretched" ||
    fail "$size: the hero's width is $shape of its height, not within 2 % of $hero_shape"
done

# The checks themselves, on the old layout: at 1920x1080, the 1024x768 stills' credits pasted at their
# old place and size (centred on column 512), and the hero squeezed as a 4:3 camera would draw it.
if [ -f "$work/1024x768/full/$(still $titles_time)" ] && [ -f "$work/1920x1080/full/$(still $titles_time)" ]; then
  old=$work/old-layout.png
  convert "$work/1920x1080/without-credits.png/$(still $titles_time)" \
    \( "$work/1024x768/full/$(still $titles_time)" -crop 1024x768+0+0 \) -geometry +0+0 -composite "$old"
  read -r left top w h <<<"$(drawn_box "$old" "$work/1920x1080/without-credits.png/$(still $titles_time)")"
  centre=$(awk -v l="$left" -v w="$w" 'BEGIN { print l + w / 2 }')
  awk -v c="$centre" 'BEGIN { d = c - 960; if (d < 0) d = -d; exit !(d <= 19.2) }' &&
    fail "the check passed titles centred on column 512 of 1920 (at $centre)" ||
    echo "ok: the check finds titles centred on column 512 of 1920 off the middle (at $centre)"
  stretched=$work/stretched.png
  convert "$work/1920x1080/full/$(still $hero_time)" -resize 75%x100%! "$stretched"
  read -r left top w h <<<"$(hero_box "$stretched")"
  shape=$(awk -v w="$w" -v h="$h" 'BEGIN { print w / h }')
  within_percent "$shape" "$hero_shape" 2 && fail "the check passed a hero squeezed to three quarters" ||
    echo "ok: the check finds a hero squeezed to three quarters ($shape against $hero_shape)"
fi

[ "$failures" -eq 0 ] && echo "the show is in proportion at every size" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
