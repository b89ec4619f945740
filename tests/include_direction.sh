#!/usr/bin/env bash
# The show's folders depend one way, app -> timeline -> stage -> loading (and app -> sound): fails,
# naming the line, when a file includes a header from a folder above its own or beside it.
# Usage: bash tests/include_direction.sh [SOURCE_ROOT]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# What each folder may include, besides the engine and the system.
declare -A allowed=(
  [app]="app timeline stage loading sound"
  [timeline]="timeline stage loading"
  [stage]="stage loading"
  [loading]="loading"
  [sound]="sound"
)

failures=0
for folder in "${!allowed[@]}"; do
  while IFS=: read -r file line text; do
    included=$(sed -E 's|.*#include "([a-z_]+)/.*|\1|' <<<"$text")
    [[ -n ${allowed[$included]+set} ]] || continue  # not one of the show's folders
    if [[ " ${allowed[$folder]} " != *" $included "* ]]; then
      echo "$file:$line: $folder/ may not include $included/: $text"
      failures=$((failures + 1))
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$root/$folder" --include='*.cpp' --include='*.h')
done
[ "$failures" -eq 0 ] && echo "every include points down: app -> timeline -> stage -> loading"
[ "$failures" -eq 0 ]
