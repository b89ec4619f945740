# The reference frames: which show times, how they are captured and shrunk, and how two frames are
# compared. Sourced by tests/e2e/reference_frames.sh, tests/windows/stills.sh and
# tools/refresh-reference-frames.sh.

# Show times in seconds that cover every event: the opening, a camera cut, smoke and the red hero,
# the tree, each end title, the last second.
reference_times=(1 6.5 13 20.5 31 36 41 49)
reference_fps=60             # the video's rate
capture_size=1024x768        # the titles are laid out for a 1024-pixel-wide window
reference_size=256x192       # committed size: a quarter of each side, averaged
# Frames are compared as 32 by 24 regions (32 by 32 pixels of the window each) by their mean colour.
# Rendering noise, a blur or a one-pixel shift moves a region's mean by at most about 4 %; a missing
# subtitle line by 23 %, a hero that stays white or a mirrored camera by 50 % or more.
comparison_grid=32x24
tolerance_percent=10         # largest allowed change of one colour channel of one region's mean

# still_name SECONDS: the file name that quillmoor-capture gives the still at that show time.
still_name() {
  awk -v t="$1" 'BEGIN { printf "still-%.3f.png", t }'
}

# shrink SOURCE TARGET: the committed form of a frame, without time stamps so that equal pictures
# give equal files.
shrink() {
  convert "$1" -scale "$reference_size!" -strip -define png:exclude-chunks=date,time "$2"
}

# capture_reference_frames BUILD_DIR OUT_DIR: captures every reference time with the build's
# quillmoor-capture and leaves the shrunk stills in OUT_DIR under their still names.
capture_reference_frames() {
  local build=$1 out=$2 full times
  full=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-stills.XXXXXX")
  times=$(IFS=,; echo "${reference_times[*]}")
  if ! "$build/quillmoor-capture" --fps "$reference_fps" --size "$capture_size" --stills "$times" -o "$full"; then
    rm -rf "$full"
    return 1
  fi
  mkdir -p "$out"
  local t name
  for t in "${reference_times[@]}"; do
    name=$(still_name "$t")
    shrink "$full/$name" "$out/$name"
  done
  rm -rf "$full"
}

# frame_difference A B: the largest change of one channel of one region's mean colour between the
# two frames, in percent of full scale (0 to 100, two decimals).
frame_difference() {
  local work normalized
  work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-compare.XXXXXX")
  convert "$1" -scale "$comparison_grid!" "$work/a.png"
  convert "$2" -scale "$comparison_grid!" "$work/b.png"
  # compare prints "absolute (normalized)" on stderr and exits 1 when the images differ at all.
  normalized=$(compare -metric PAE "$work/a.png" "$work/b.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
  rm -rf "$work"
  [ -n "$normalized" ] || return 2
  awk -v n="$normalized" 'BEGIN { printf "%.2f", n * 100 }'
}

# frames_match A B: succeeds when no region's mean colour moved by more than the tolerance.
frames_match() {
  local difference
  difference=$(frame_difference "$1" "$2") || return 2
  awk -v d="$difference" -v t="$tolerance_percent" 'BEGIN { exit !(d <= t) }'
}

# expect_frames DESCRIPTION match|mismatch FRAME_A FRAME_B: one check of the comparison, counted with
# lib.sh's fail.
expect_frames() {
  local difference verdict
  if ! difference=$(frame_difference "$3" "$4"); then
    fail "$1 (the frames could not be compared)"
    return
  fi
  verdict=mismatch
  frames_match "$3" "$4" && verdict=match
  if [ "$verdict" = "$2" ]; then
    echo "ok: $1 ($verdict, $difference % at most)"
  else
    fail "$1 (expected $2, got $verdict: $difference % at most, tolerance $tolerance_percent %)"
  fi
}
