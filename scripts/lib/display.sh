# Sourced by the scripts that need an X display.
#   ensure_display [screenshot-file]   the display in $DISPLAY when it answers, else a private one
#   start_private_display [screenshot-file]
#                                      always a new Xvfb of the calling script's own
#   stop_display                       stops the Xvfb and the screenshot loop started here
# A display started here is stopped when the calling script exits (or is interrupted), and by
# stop_display before that. Either start function returns non-zero with the reason on stderr
# when no display could be had.

NIVRA_XVFB_PID=""
NIVRA_SHOT_PID=""

stop_display() {
  [ -z "$NIVRA_SHOT_PID" ] || kill "$NIVRA_SHOT_PID" 2>/dev/null || true
  [ -z "$NIVRA_XVFB_PID" ] || kill "$NIVRA_XVFB_PID" 2>/dev/null || true
  [ -z "$NIVRA_XVFB_PID" ] || wait "$NIVRA_XVFB_PID" 2>/dev/null || true
  NIVRA_SHOT_PID=""
  NIVRA_XVFB_PID=""
}

ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  start_private_display "$@" || return 1
  echo "display: no display was set, so Xvfb runs on $DISPLAY"
}

start_private_display() {
  local dir number=""
  dir=$(mktemp -d "${TMPDIR:-/tmp}/nivra-display.XXXXXX")
  mkfifo "$dir/number"
  # Xvfb picks a free display number itself and writes it to the pipe once it accepts
  # connections, so parallel starts never race for a number.
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$dir/number" >"$dir/log" 2>&1 &
  NIVRA_XVFB_PID=$!
  trap 'stop_display' EXIT
  trap 'stop_display; exit 130' INT
  trap 'stop_display; exit 143' TERM
  local fd
  exec {fd}<"$dir/number"
  read -r -t 30 -u "$fd" number || true
  exec {fd}<&-
  if [ -z "$number" ]; then
    echo "display: Xvfb did not start within 30 s:" >&2
    sed 's/^/  /' "$dir/log" >&2
    rm -rf "$dir"
    stop_display
    return 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$number"
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "display: Xvfb says it runs on $DISPLAY, but the display does not answer" >&2
    stop_display
    return 1
  fi
  if [ -n "${1:-}" ]; then
    local shot="$1"
    ( while kill -0 "$NIVRA_XVFB_PID" 2>/dev/null; do
        import -window root "$shot.tmp.png" 2>/dev/null && mv -f "$shot.tmp.png" "$shot"
        sleep 3
      done ) &
    NIVRA_SHOT_PID=$!
    echo "display: a screenshot of it is written to $shot every 3 seconds"
  fi
}
