#!/usr/bin/env bash
# End-to-end test of the desktop window: drives the real program with
# xdotool and xclip on the current X display and checks its results through
# files. The program writes each popup's title and text to
# $TALLYFOLD_POPUP_LOG_DIR/popup-NNN.txt when that variable is set (a test
# hook); the CSV file is compared with tallyfold-cli's for the same reports,
# and a stand-in xdg-open first on PATH records what the program opened.
#
# Usage: gui_e2e.sh TALLYFOLD TALLYFOLD_CLI FIXTURES_DIR BRAND_LABEL POPUP_CREDIT SITE_URL [SCREENSHOT_DIR]
# Exit 77 (skipped) when there is no display or the real reports are missing.
set -euo pipefail

app_bin=$1 cli_bin=$2 fixtures=$3 brand=$4 credit=$5 site=$6 shots=${7:-}
if [ -z "${DISPLAY:-}" ]; then
  echo "gui_e2e: skipped, DISPLAY is not set (scripts/test runs it under xvfb-run)"
  exit 77
fi
if [ ! -d "$fixtures" ]; then
  echo "gui_e2e: skipped, the real reports are missing: $fixtures"
  exit 77
fi
for tool in xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "gui_e2e: $tool missing (scripts/setup installs it)"; exit 1; }
done

tmp=$(mktemp -d /tmp/tallyfold-e2e-XXXXXX)
app_pid="" clip_pid=""
cleanup() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "gui_e2e: FAIL: $*" >&2
  [ -n "$shots" ] && import -window root "$shots/failure.png" 2>/dev/null
  exit 1
}

# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

# The program runs from a copy in its own folder, so that a relative output
# name has a folder of its own to land in; it is started from elsewhere.
mkdir -p "$tmp/bin" "$tmp/fakebin" "$tmp/popups" "$tmp/out {\$x} [y]"
cp "$app_bin" "$tmp/bin/tallyfold"
cat > "$tmp/fakebin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s\n' "\$@" >> "$tmp/opened.txt"
STANDIN
chmod +x "$tmp/fakebin/xdg-open"

export TALLYFOLD_POPUP_LOG_DIR="$tmp/popups"
popups_seen=0

start=$(date +%s%N)
(cd "$tmp/fakebin" && PATH="$tmp/fakebin:$PATH" exec "$tmp/bin/tallyfold") &
app_pid=$!
main_window() { xdotool search --onlyvisible --name '^Tallyfold - CSV' | head -1 | grep .; }
wait_for 10 main_window || fail "main window did not appear"
mapped=$(date +%s%N)
main_wid=$(main_window)
printf 'gui_e2e: window mapped after %d ms\n' $(( (mapped - start) / 1000000 ))
[ "$(xdotool getwindowname "$main_wid")" = "Tallyfold - CSV出力（$brand）" ] ||
  fail "window title: $(xdotool getwindowname "$main_wid")"

focus_main() { timeout 5 xdotool windowfocus --sync "$main_wid"; }
keys() { focus_main; xdotool key --delay 30 "$@"; }
type_text() { focus_main; xdotool type --delay 8 -- "$1"; }

# Puts $1 on the clipboard and pastes it where the focus is.
paste_text() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  printf '%s' "$1" > "$tmp/clip.txt"
  xclip -quiet -selection clipboard -i "$tmp/clip.txt" 2>/dev/null &
  clip_pid=$!
  sleep 0.1
  keys ctrl+v
}

# Waits for popup number $1 (its log file and its window), checks its title
# $2 and text $3 (an exact text, or with $4 = prefix the text's beginning),
# then dismisses it with Return.
expect_popup() {
  local n=$1 title=$2 text=$3 mode=${4:-exact}
  local log; log=$(printf '%s/popup-%03d.txt' "$tmp/popups" "$n")
  wait_for 20 test -s "$log" || fail "popup $n ($title) did not appear"
  popup_window() { xdotool search --onlyvisible --class Dialog | head -1 | grep .; }
  wait_for 10 popup_window || fail "popup $n window not mapped"
  local wid; wid=$(popup_window)
  [ "$(xdotool getwindowname "$wid")" = "$title" ] || fail "popup $n title: $(xdotool getwindowname "$wid")"
  [ "$(head -n 1 "$log")" = "$title" ] || fail "popup $n logged title: $(head -n 1 "$log")"
  local got; got=$(tail -n +2 "$log"; printf x); got=${got%x}
  if [ "$mode" = prefix ]; then
    [ "${got#"$text"}" != "$got" ] || fail "popup $n text: $got"
  else
    [ "$got" = "$text" ] || fail "popup $n text:"$'\n'"$got"$'\n'"expected:"$'\n'"$text"
  fi
  if [ -n "$shots" ] && [ "$n" = 1 ]; then sleep 0.3; import -window root "$shots/success-popup.png"; fi
  timeout 5 xdotool windowfocus --sync "$wid"
  xdotool key Return
  wait_for 10 bash -c "! xdotool search --onlyvisible --class Dialog | grep -q ." || fail "popup $n stayed"
  popups_seen=$n
}

[ -n "$shots" ] && import -window root "$shots/window.png"

# 0. The site button hands the address to the desktop (the report box has the
#    focus at start; the button comes before it).
keys ctrl+shift+Tab space
wait_for 10 grep -qxF "$site" "$tmp/opened.txt" || fail "the site button opened nothing"
keys Tab

# 1. Four reports pasted with mixed separators and quotes; an output name in
#    a folder whose name holds blanks, braces, brackets and a dollar.
r1=$fixtures/statement_en_detailed_small_16closed_cancelled.htm
r2=$fixtures/statement_en_plain_jpy_cancelled_lf.htm
r3=$fixtures/statement_ja_cp932_fxtf_detailed_5trades.htm
# The fourth under a name beyond the Basic Multilingual Plane, which Tcl
# keeps as a surrogate pair inside.
r4="$tmp/レポート😀.htm"
cp "$fixtures/statement_en_detailed_vtmarkets_credit_rows.htm" "$r4"
paste_text "\"$r1\",$r2|$r3"$'\n'"$r4;"
keys ctrl+Tab Tab
out_dir="$tmp/out {\$x} [y]"
type_text "$out_dir/merged.txt"
keys Return
"$cli_bin" csv -o "$tmp/expected.csv" "$r1" "$r2" "$r3" "$r4" 2> "$tmp/cli.txt"
rows=$(sed -n 's/^\([0-9]*\) rows -> .*/\1/p' "$tmp/cli.txt")
grouped=$(printf '%s' "$rows" | rev | sed 's/\([0-9]\{3\}\)/\1,/g; s/,$//' | rev)
expect_popup 1 "結果" "✅ CSV出力を完了しました！

総行数（合算）： $grouped 行
出力先　　　　： $out_dir/merged.csv

$credit"
cmp "$out_dir/merged.csv" "$tmp/expected.csv" || fail "CSV differs from tallyfold-cli's"
wait_for 10 grep -qxF "$out_dir/merged.csv" "$tmp/opened.txt" || fail "the CSV file was not opened"
# The opener was reaped: no child (zombie or not) stays behind.
wait_for 10 bash -c "! pgrep -P $app_pid >/dev/null" || fail "opener not reaped: $(ps -o pid,stat,comm --ppid "$app_pid")"

# 2. "参照…" replaces the list with the chosen file; "名前を付けて保存…" puts
#    the chosen name into the output input.
dialog() { xdotool search --onlyvisible --name "^$1\$" | head -1 | grep .; }
keys shift+Tab space
wait_for 10 dialog Open || fail "the file-open dialog did not appear"
timeout 5 xdotool windowfocus --sync "$(dialog Open)"
xdotool type --delay 8 -- "$r3"
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Open\$' | grep -q ." || fail "the file-open dialog stayed"
keys Tab Tab space
wait_for 10 dialog "Save As" || fail "the file-save dialog did not appear"
timeout 5 xdotool windowfocus --sync "$(dialog "Save As")"
xdotool type --delay 8 -- "$out_dir/chosen"
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Save As\$' | grep -q ." || fail "the file-save dialog stayed"
keys Return
"$cli_bin" csv -o "$tmp/expected-r3.csv" "$r3" 2>/dev/null
expect_popup 2 "結果" "✅ CSV出力を完了しました！" prefix
cmp "$out_dir/chosen.csv" "$tmp/expected-r3.csv" || fail "the chosen file's CSV differs"

# 3. Emptied, the output input makes the export ask for a name.
keys shift+Tab ctrl+slash BackSpace Return
expect_popup 3 "エラー" "出力CSVの保存先を指定してください"

# 4. A relative name lands in the program's folder, whatever folder it was
#    started from.
type_text "out"
keys Return
expect_popup 4 "結果" "✅ CSV出力を完了しました！" prefix
[ -f "$tmp/bin/out.csv" ] || fail "relative output not written beside the program"
cmp "$tmp/bin/out.csv" "$tmp/expected-r3.csv" || fail "relative output differs"
grep -q '^出力先　　　　： out.csv$' "$tmp/popups/popup-004.txt" || fail "popup 4 path: $(cat "$tmp/popups/popup-004.txt")"

# 5. A listed folder fails the export with the system's description.
keys shift+Tab shift+Tab ctrl+slash Delete
paste_text "$fixtures"
keys ctrl+Tab Tab Return
expect_popup 5 "エラー" "エラーが発生しました："$'\n' prefix
grep -qF "$fixtures" "$tmp/popups/popup-005.txt" || fail "popup 5 doesn't name the folder"

# 6. An empty report box.
keys shift+Tab shift+Tab ctrl+slash Delete ctrl+Tab Tab Return
expect_popup 6 "エラー" "レポートHTMLを指定してください（複数可）"

# 7. Return inside the report box only breaks the line: no export, no popup.
keys shift+Tab shift+Tab
paste_text "$r1"
keys Return
sleep 1
[ ! -e "$tmp/popups/popup-007.txt" ] || fail "Return in the report box started the export"

# 8. "終了" ends the program.
keys ctrl+Tab Tab Tab Tab Tab space
wait_for 10 bash -c "! kill -0 $app_pid" || fail "the program did not end on 終了"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
echo "gui_e2e: passed"
