#!/usr/bin/env bash
# The window without its drag-and-drop package: tkdnd's folder is hidden
# behind an empty one in a private mount namespace, and the window must
# still start, take a pasted report, export it and say nothing on stderr.
#
# Usage: gui_no_dnd.sh TALLYFOLD FIXTURES_DIR
# Exit 77 (skipped) without a display, without the real reports, without
# tkdnd installed (under CI these three are failures, gui_skip.sh), or where
# a private mount namespace isn't allowed (a machine without root).
set -euo pipefail

app_bin=$1 fixtures=$2
# shellcheck source=gui_skip.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_skip.sh"
[ -n "${DISPLAY:-}" ] || skip_or_fail gui_no_dnd "DISPLAY is not set"
[ -d "$fixtures" ] || skip_or_fail gui_no_dnd "the real reports are missing: $fixtures"
dnd_index=$(dpkg -L tkdnd 2>/dev/null | grep '/pkgIndex.tcl$' | head -1 || true)
[ -n "$dnd_index" ] || skip_or_fail gui_no_dnd "tkdnd is not installed (scripts/setup installs it)"
if ! unshare -m sh -c 'mount -t tmpfs none "$1"' _ "$(dirname "$dnd_index")" 2>/dev/null; then
  echo "gui_no_dnd: skipped, no private mount namespace here"
  exit 77
fi

tmp=$(mktemp -d /tmp/tallyfold-nodnd-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
report=$fixtures/statement_en_detailed_small_16closed_cancelled.htm
mkdir -p "$tmp/popups"

# shellcheck disable=SC2016
unshare -m bash -c '
  set -euo pipefail
  mount -t tmpfs none "$(dirname "$1")"
  source "$(dirname "$2")/gui_lib.sh"
  app=$3 report=$4 tmp=$5
  TALLYFOLD_POPUP_LOG_DIR=$tmp/popups "$app" 2> "$tmp/stderr.txt" &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  main_window() { xdotool search --onlyvisible --name "^Tallyfold - CSV" | head -1 | grep .; }
  wait_for 10 main_window || { echo "window did not appear"; exit 1; }
  wid=$(main_window)
  keys() { timeout 5 xdotool windowfocus --sync "$wid"; xdotool key --delay 20 "$@"; }
  keys ctrl+Tab Tab
  timeout 5 xdotool windowfocus --sync "$wid"
  xdotool type --delay 8 -- "$tmp/out"
  keys shift+Tab shift+Tab
  xdotool type --delay 8 -- "$report"
  keys ctrl+Tab Tab Return
  wait_for 30 test -s "$tmp/popups/popup-001.txt" || { echo "no popup"; exit 1; }
  [ "$(head -n 1 "$tmp/popups/popup-001.txt")" = "結果" ] || { cat "$tmp/popups/popup-001.txt"; exit 1; }
  [ -s "$tmp/out.csv" ] || { echo "no CSV written"; exit 1; }
  kill -0 "$pid" || { echo "the window ended"; exit 1; }
' _ "$dnd_index" "${BASH_SOURCE[0]}" "$app_bin" "$report" "$tmp" || { echo "gui_no_dnd: FAIL"; exit 1; }
[ ! -s "$tmp/stderr.txt" ] || { echo "gui_no_dnd: FAIL: the window wrote: $(cat "$tmp/stderr.txt")"; exit 1; }
echo "gui_no_dnd: passed"
