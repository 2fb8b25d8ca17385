# Shell helpers shared by the window's end-to-end scripts (sourced).

# Polls a command (every 50 ms) until it succeeds; fails after $1 seconds.
wait_for() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# Drags from the drag source window WID, placed below the main window, onto
# the report box in a few pointer steps (an XDND drop as a user makes it).
# Needs main_X, main_Y and main_HEIGHT (xdotool getwindowgeometry --shell).
drag_to_report_box() {
  local src_x=$((main_X + 20)) src_y=$((main_Y + main_HEIGHT + 40))
  xdotool windowmove --sync "$1" "$src_x" "$src_y"
  sleep 0.3
  xdotool mousemove --sync $((src_x + 50)) $((src_y + 40))
  sleep 0.1
  xdotool mousedown 1
  for step in "$((src_x + 60)) $((src_y + 30))" "$((src_x + 150)) $((src_y - 60))" \
              "$((main_X + 320)) $((main_Y + 240))" "$((main_X + 300)) $((main_Y + 230))"; do
    # shellcheck disable=SC2086
    xdotool mousemove --sync $step
    sleep 0.15
  done
  xdotool mouseup 1
}
