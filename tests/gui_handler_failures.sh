#!/usr/bin/env bash
# The window survives a failure in each of its event handlers: with
# TALLYFOLD_FAIL_HANDLERS set every handler throws before it starts (a test
# hook), and each event must end in the Japanese error popup naming the
# handler, with the window still open and answering the next event. The
# events: the site button, an edit of the report box, the two file dialogs,
# a tooltip, files dropped from another program (a tkdnd drag source), the
# export by Return, the merged report by Alt+R, the workbook by Alt+E, the
# report settings by Alt+S and the guide by F1. "終了" then ends the program.
#
# Usage: gui_handler_failures.sh TALLYFOLD
# Exit 77 (skipped) when there is no display; under CI that fails instead.
set -euo pipefail
source "$(dirname "$0")/gui_skip.sh"

app_bin=$1
[ -n "${DISPLAY:-}" ] || skip_or_fail gui_handler_failures "DISPLAY is not set (scripts/test runs it under xvfb-run)"
for tool in xdotool wish; do
  command -v "$tool" >/dev/null || { echo "gui_handler_failures: $tool missing (scripts/setup installs it)"; exit 1; }
done

tmp=$(mktemp -d /tmp/tallyfold-failures-XXXXXX)
app_pid="" source_pid=""
cleanup() {
  [ -n "$source_pid" ] && kill "$source_pid" 2>/dev/null || true
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "gui_handler_failures: FAIL: $*" >&2; exit 1; }

# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

mkdir -p "$tmp/popups"
printf '<html></html>' > "$tmp/report.htm"
TALLYFOLD_FAIL_HANDLERS=1 TALLYFOLD_POPUP_LOG_DIR="$tmp/popups" "$app_bin" 2> "$tmp/stderr.txt" &
app_pid=$!
main_window() { xdotool search --onlyvisible --name '^Tallyfold - CSV' | head -1 | grep .; }
wait_for 10 main_window || fail "main window did not appear"
main_wid=$(main_window)

# The signals that end the program from outside reach the main thread only:
# every other thread (Tcl's notifier) blocks HUP, INT and TERM, so that the
# main thread, which writes the files, is the one that cleans up.
tasks=$(ls "/proc/$app_pid/task")
[ "$(printf '%s\n' "$tasks" | wc -l)" -ge 2 ] || fail "the window runs no second thread: $tasks"
for task in $tasks; do
  blocked=$(( 16#$(sed -n 's/^SigBlk:[[:space:]]*//p' "/proc/$app_pid/task/$task/status") ))
  held=$(( (blocked >> 0) & 1 ))$(( (blocked >> 1) & 1 ))$(( (blocked >> 14) & 1 ))  # HUP INT TERM
  if [ "$task" = "$app_pid" ]; then
    [ "$held" = 000 ] || fail "the main thread blocks end signals ($held)"
  else
    [ "$held" = 111 ] || fail "thread $task takes end signals (HUP INT TERM blocked: $held)"
  fi
done

focus_main() { timeout 5 xdotool windowfocus --sync "$main_wid"; }
keys() { focus_main; xdotool key --delay 30 "$@"; }
eval "$(xdotool getwindowgeometry --shell "$main_wid" | sed 's/^/main_/')"

popups=0
# Waits for the next popup: an error popup naming handler $1; dismisses it
# and checks that the window is still there.
expect_failure() {
  popups=$((popups + 1))
  local log; log=$(printf '%s/popup-%03d.txt' "$tmp/popups" "$popups")
  wait_for 20 test -s "$log" || fail "no error popup for $1"
  local want="エラー"$'\n'"エラーが発生しました："$'\n'"forced failure: $1"
  [ "$(cat "$log")" = "$want" ] || fail "popup for $1:"$'\n'"$(cat "$log")"
  popup_window() { xdotool search --onlyvisible --class Dialog | head -1 | grep .; }
  wait_for 10 popup_window || fail "the popup for $1 is not shown"
  # The pointer away from the buttons (a tooltip would fail again). A
  # synchronous move to where the pointer already is waits for a motion
  # that never comes (15 s), so only a pointer elsewhere is moved.
  eval "$(xdotool getmouselocation --shell)"
  [ "$X $Y" = "0 0" ] || xdotool mousemove --sync 0 0
  timeout 5 xdotool windowfocus --sync "$(popup_window)"
  xdotool key Return
  wait_for 10 bash -c "! xdotool search --onlyvisible --class Dialog | grep -q ." || fail "the popup for $1 stayed: $(ls "$tmp/popups"; tail -n +1 "$tmp"/popups/*)"
  kill -0 "$app_pid" 2>/dev/null || fail "the window ended after the failure in $1"
  main_window >/dev/null || fail "the window is gone after the failure in $1"
}

# The report box has the focus at start; the site button comes before it.
keys ctrl+shift+Tab space
expect_failure -OPEN_SITE-
keys Tab x
expect_failure -REP-
keys ctrl+Tab space
expect_failure "file dialog"
keys Tab Tab space
expect_failure "file dialog"
keys Return
expect_failure -EXPORT_CSV-
keys alt+r
expect_failure -EXPORT_REPORT-
keys alt+e
expect_failure -EXPORT_WORKBOOK-
keys alt+s
expect_failure -REPORT_SETTINGS-
keys F1
expect_failure -GUIDE-

# A tooltip: the pointer rests on the site button (third row).
xdotool mousemove --sync $((main_X + 40)) $((main_Y + 95))
expect_failure tooltip

# Files dropped from another program.
wish "$(dirname "${BASH_SOURCE[0]}")/gui_drag_source.tcl" "$tmp/report.htm" > "$tmp/drag.txt" 2>&1 &
source_pid=$!
source_window() { xdotool search --onlyvisible --name '^tallyfold drag source$' | head -1 | grep .; }
wait_for 10 source_window || fail "the drag source did not appear"
drag_to_report_box "$(source_window)"
expect_failure drop
kill "$source_pid"; source_pid=""

# Still answering: "終了". The focus went back to where it was before each
# popup, the save button: then "CSV出力", "合算レポート(R)", "Excel出力(E)",
# "レポート設定(S)",
# then "終了".
keys Tab Tab Tab Tab Tab space
wait_for 10 bash -c "! kill -0 $app_pid" || fail "the program did not end on 終了"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
[ ! -s "$tmp/stderr.txt" ] || fail "the window wrote: $(cat "$tmp/stderr.txt")"
echo "gui_handler_failures: passed ($popups failures survived)"
