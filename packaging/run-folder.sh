# Sourced by the launchers: a private working folder with links to the installed run-time files and
# to the player's resolution.txt, and a way to run a program so that the folder goes when it ends.

# The player's own size file when there is one, otherwise the installed default in $1. A relative
# XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
resolution_file() {
  case "${XDG_CONFIG_HOME:-}" in
    /*) config=$XDG_CONFIG_HOME ;;
    *) config=${HOME:+$HOME/.config} ;;
  esac
  if [ -n "$config" ] && [ -e "$config/quillmoor/resolution.txt" ]; then
    echo "$config/quillmoor/resolution.txt"
  else
    echo "$1/resolution.txt"
  fi
}

# Makes the folder in $run from the data folder $1 and the size file $2; removed when the shell exits.
make_run_folder() {
  run=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor.XXXXXX")
  trap 'rm -rf "$run"' EXIT
  for entry in "$1"/*; do
    [ "${entry##*/}" = resolution.txt ] || ln -s "$entry" "$run/"
  done
  ln -s "$2" "$run/resolution.txt"
}

# Runs "$@" as a child and returns its exit status. A hangup, interrupt or terminate sent to the
# launcher is passed on to the child, so that the launcher outlives it and removes the folder.
run_program() {
  "$@" &
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null' HUP INT TERM
  status=0
  wait "$child" || status=$?
  while kill -0 "$child" 2>/dev/null; do
    status=0
    wait "$child" || status=$?
  done
  trap - HUP INT TERM
  return "$status"
}
