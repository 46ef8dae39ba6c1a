# Sourced by the scripts that need an X display. Starts Xvfb when there is none and
# stops it when the calling script exits.

# ensure_display [screenshot-file]
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  NIVRA_XVFB_PID=$!
  export DISPLAY=":$n"
  trap 'kill "$NIVRA_XVFB_PID" 2>/dev/null || true' EXIT
  local i
  for i in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  echo "display: no display was set, so Xvfb runs on $DISPLAY"
  if [ -n "${1:-}" ]; then
    local shot="$1"
    ( while kill -0 "$NIVRA_XVFB_PID" 2>/dev/null; do
        import -window root "$shot.tmp.png" 2>/dev/null && mv -f "$shot.tmp.png" "$shot"
        sleep 3
      done ) &
    echo "display: a screenshot of it is written to $shot every 3 seconds"
  fi
}
