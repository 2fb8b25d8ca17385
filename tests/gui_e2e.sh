#!/usr/bin/env bash
# End-to-end test of the desktop window: drives the real program with
# xdotool and xclip on the current X display and checks its results through
# files. The program writes each popup's title and text to
# $TALLYFOLD_POPUP_LOG_DIR/popup-NNN.txt when that variable is set (a test
# hook), and holds a job at its last report while $TALLYFOLD_HOLD_DIR/hold
# exists (having written "held" there; "ended" once the job has ended), so
# that the test acts during a job however fast the machine is; the CSV file
# is compared with tallyfold-cli's for the same reports,
# and a stand-in xdg-open first on PATH records what the program opened.
# The report settings dialog logs its table as table-NNN.txt beside the
# popups; the guide of F1 goes to $XDG_CACHE_HOME, a folder of the test's.
# The report box is read back through the clipboard (select all, copy).
# Files are dropped onto the window by a second Tk program, a tkdnd drag
# source (gui_drag_source.tcl), dragged with the pointer by xdotool: a real
# XDND exchange between two clients. The layout is checked from outside
# through the X window tree (xwininfo): every widget is an X window.
#
# Usage: gui_e2e.sh TALLYFOLD TALLYFOLD_CLI FIXTURES_DIR BRAND_LABEL POPUP_CREDIT SITE_URL [SCREENSHOT_DIR]
# (FIXTURES_DIR: the real MT4 reports; the MT5 ones lie in mt5/ beside it.)
# Exit 77 (skipped) when there is no display or the real reports are missing;
# under CI that is a failure (gui_skip.sh).
set -euo pipefail

app_bin=$1 cli_bin=$2 fixtures=$3 brand=$4 credit=$5 site=$6 shots=${7:-}
# shellcheck source=gui_skip.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_skip.sh"
[ -n "${DISPLAY:-}" ] || skip_or_fail gui_e2e "DISPLAY is not set (scripts/test runs it under xvfb-run)"
[ -d "$fixtures" ] || skip_or_fail gui_e2e "the real reports are missing: $fixtures"
mt5=$(dirname "$fixtures")/mt5
[ -d "$mt5" ] || skip_or_fail gui_e2e "the real MT5 reports are missing: $mt5"
for tool in xdotool xclip xwininfo xprop wish import compare; do
  command -v "$tool" >/dev/null || { echo "gui_e2e: $tool missing (scripts/setup installs it)"; exit 1; }
done

tmp=$(mktemp -d /tmp/tallyfold-e2e-XXXXXX)
app_pid="" clip_pid="" source_pid="" cover_pid=""
cleanup() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  [ -n "$cover_pid" ] && kill "$cover_pid" 2>/dev/null || true
  [ -n "$source_pid" ] && kill "$source_pid" 2>/dev/null || true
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
mkdir -p "$tmp/bin" "$tmp/fakebin" "$tmp/popups" "$tmp/hold" "$tmp/cache" "$tmp/out {\$x} [y]"
cp "$app_bin" "$tmp/bin/tallyfold"
cat > "$tmp/fakebin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s\n' "\$@" >> "$tmp/opened.txt"
STANDIN
chmod +x "$tmp/fakebin/xdg-open"

export TALLYFOLD_POPUP_LOG_DIR="$tmp/popups" TALLYFOLD_HOLD_DIR="$tmp/hold" XDG_CACHE_HOME="$tmp/cache"
popups_seen=0

# A Japanese user: the system's reasons come in Japanese (glibc's messages).
start=$(date +%s%N)
(cd "$tmp/fakebin" && PATH="$tmp/fakebin:$PATH" LC_ALL=C.UTF-8 LANGUAGE=ja exec "$tmp/bin/tallyfold") &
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
  wait_for 5 bash -c 'timeout 1 xclip -o -selection clipboard | cmp -s - "$1"' _ "$tmp/clip.txt" ||
    fail "the clipboard does not serve the text"
  keys ctrl+v
}

# With the focus in the report box: checks that the box holds exactly $1
# (select all with $3, Tk's ctrl+slash unless given; copy; read the
# clipboard), then leaves the cursor at the end.
expect_box() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  clip_pid=""
  # A marker owns the clipboard until the window's copy takes it over (xclip
  # returns once it owns the selection, and ends when it loses it).
  local marker="<nothing copied yet>"
  printf '%s' "$marker" | xclip -selection clipboard -i 2>/dev/null
  keys "${3:-ctrl+slash}" ctrl+c ctrl+End
  local got="$marker" end=$(( $(date +%s) + 5 ))
  while [ "$got" = "$marker" ] && [ "$(date +%s)" -le "$end" ]; do
    sleep 0.05
    got=$(timeout 1 xclip -o -selection clipboard 2>/dev/null; printf x); got=${got%x}
  done
  # Select-all takes the text widget's own final line break too.
  got=${got%$'\n'}
  [ "$got" = "$1" ] || fail "$2: the report box holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$1"
}

# The popup's words beside a group's 純損益 for currency $2 of the command
# line's merge JSON $1: its Monte Carlo's 95 % drawdown, as money.
drawdown95() {
  /usr/bin/python3 -c 'import json, sys
print("　モンテカルロ95%ドローダウン " + format(json.load(open(sys.argv[1]))["portfolio"][sys.argv[2]]["monte_carlo"]["drawdown"]["95"], ",.2f"))' "$1" "$2"
}

# The progress window of a job.
progress_window() { xdotool search --onlyvisible --class TallyfoldProgress | head -1 | grep .; }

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
  if [ -n "$shots" ] && [ "$title" = "エラー" ]; then sleep 0.3; import -window root "$shots/error-popup-$n.png"; fi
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
# All four are account statements: each is named on a line of its own.
statement="⚠ 口座明細書のため列がCSVの見出しと異なります（合算レポートとExcel出力で読み込めます）："
expect_popup 1 "結果" "✅ CSV出力を完了しました！

総行数（合算）： $grouped 行
出力先　　　　： $out_dir/merged.csv

$statement $r1
$statement $r2
$statement $r3
$statement $r4

$credit"
cmp "$out_dir/merged.csv" "$tmp/expected.csv" || fail "CSV differs from tallyfold-cli's"
wait_for 10 grep -qxF "$out_dir/merged.csv" "$tmp/opened.txt" || fail "the CSV file was not opened"
# The opener was reaped: no child (zombie or not) stays behind.
wait_for 10 bash -c "! pgrep -P $app_pid >/dev/null" || fail "opener not reaped: $(ps -o pid,stat,comm --ppid "$app_pid")"

# 2. A stray key typed at the end of a listed path stays in the box; the
#    export then leaves that line out, as it leaves out any path that
#    doesn't exist.
#    (Tk's clipboard garbles characters beyond the Basic Multilingual Plane
#    on the way out, so the box is read back with plain names only.)
keys shift+Tab shift+Tab ctrl+slash Delete
paste_text "$r1|$r2|$r3"
expect_box "$r1"$'\n'"$r2"$'\n'"$r3" "a pasted list"
# Ctrl+A selects everything, as on Windows.
expect_box "$r1"$'\n'"$r2"$'\n'"$r3" "Ctrl+A in the report box" ctrl+a
keys x
expect_box "$r1"$'\n'"$r2"$'\n'"${r3}x" "a stray key"
keys ctrl+Tab Tab Return
"$cli_bin" csv -o "$tmp/expected-12.csv" "$r1" "$r2" 2>/dev/null
expect_popup 2 "結果" "✅ CSV出力を完了しました！" prefix
cmp "$out_dir/merged.csv" "$tmp/expected-12.csv" || fail "the CSV after the stray key differs"

# 3. Paths typed key by key stay as typed ("/" after an existing folder,
#    a second path after Return), and the export uses them.
mkdir -p "$tmp/typed/deep"
cp "$r3" "$tmp/typed/deep/r.htm"
keys shift+Tab shift+Tab ctrl+slash Delete
type_text "$tmp/typed/deep/r.htm"
expect_box "$tmp/typed/deep/r.htm" "a path typed key by key"
keys Return
type_text "$tmp/typed/"
expect_box "$tmp/typed/deep/r.htm"$'\n'"$tmp/typed/" "a second path being typed"
type_text "deep/r.htm"
# Ctrl+A selects the whole output name too: it is replaced.
keys ctrl+Tab Tab ctrl+a BackSpace
type_text "$tmp/typed/out"
keys Return
"$cli_bin" csv -o "$tmp/expected-typed.csv" "$tmp/typed/deep/r.htm" "$tmp/typed/deep/r.htm" 2>/dev/null
expect_popup 3 "結果" "✅ CSV出力を完了しました！" prefix
cmp "$tmp/typed/out.csv" "$tmp/expected-typed.csv" || fail "the typed paths' CSV differs"

# 4. The dialogs speak Japanese. "参照…" lists a chosen tester report whose
#    name holds commas; "名前を付けて保存…" puts the chosen name into the
#    output input.
comma="$tmp/5y_one(1,2,3,5,8).htm"
cp "$fixtures/tester_en_eurusd_15trades_b1340_xm.htm" "$comma"
# Tk's file dialog window (found by its class: xdotool's name search misses
# titles beyond Latin-1) when its title is $1.
dialog() {
  local wid; wid=$(xdotool search --onlyvisible --class TkFDialog | head -1 | grep .) || return 1
  [ "$(xdotool getwindowname "$wid")" = "$1" ] && echo "$wid"
}
no_dialog() { ! xdotool search --onlyvisible --class TkFDialog | grep -q .; }
keys shift+Tab space
wait_for 10 dialog "開く" || fail "the file-open dialog did not appear with a Japanese title"
[ -n "$shots" ] && { sleep 0.3; import -window root "$shots/open-dialog.png"; }
timeout 5 xdotool windowfocus --sync "$(dialog "開く")"
xdotool type --delay 8 -- "$comma"
xdotool key Return
wait_for 10 no_dialog || fail "the file-open dialog stayed"
keys shift+Tab
expect_box "$comma" "the chosen report"
keys ctrl+Tab Tab Tab space
wait_for 10 dialog "名前を付けて保存" || fail "the file-save dialog did not appear with a Japanese title"
[ -n "$shots" ] && { sleep 0.3; import -window root "$shots/save-dialog.png"; }
timeout 5 xdotool windowfocus --sync "$(dialog "名前を付けて保存")"
xdotool type --delay 8 -- "$out_dir/chosen"
xdotool key Return
wait_for 10 no_dialog || fail "the file-save dialog stayed"
keys Return
"$cli_bin" csv -o "$tmp/expected-comma.csv" "$comma" 2>/dev/null
expect_popup 4 "結果" "✅ CSV出力を完了しました！" prefix
cmp "$out_dir/chosen.csv" "$tmp/expected-comma.csv" || fail "the chosen file's CSV differs"

# 5. The same report pasted alone, then a pasted list after it: the list
#    is tidied, the commas of the name kept.
keys shift+Tab shift+Tab shift+Tab ctrl+slash Delete
paste_text "$comma"
expect_box "$comma" "a pasted name with commas"
paste_text $'\n'"\"$r2\",$r1"
expect_box "$comma"$'\n'"$r2"$'\n'"$r1" "a pasted list"

# 6. Files dropped from another program go after the listed ones.
dropped_jp="$tmp/損益 レポート.htm"
dropped_comma="$tmp/5y_two(1,2).htm"
cp "$r3" "$dropped_jp"
cp "$fixtures/tester_en_xauusd_21trades_1672modify_b1473.htm" "$dropped_comma"
wish "$(dirname "${BASH_SOURCE[0]}")/gui_drag_source.tcl" "$dropped_jp" "$dropped_comma" > "$tmp/drag.txt" 2>&1 &
source_pid=$!
source_window() { xdotool search --onlyvisible --name '^tallyfold drag source$' | head -1 | grep .; }
wait_for 10 source_window || fail "the drag source did not appear"
source_wid=$(source_window)
# The source goes below the main window; the pointer takes it from there to
# the report box in a few steps.
eval "$(xdotool getwindowgeometry --shell "$main_wid" | sed 's/^/main_/')"
drag_to_report_box "$source_wid"
wait_for 10 grep -q "drag ended" "$tmp/drag.txt" || fail "the drag did not end: $(cat "$tmp/drag.txt")"
expect_box "$comma"$'\n'"$r2"$'\n'"$r1"$'\n'"$dropped_jp"$'\n'"$dropped_comma" "dropped files"
[ -n "$shots" ] && import -window root "$shots/after-drop.png"
kill "$source_pid"; source_pid=""
keys ctrl+Tab Tab ctrl+slash BackSpace
type_text "$tmp/dropped"
keys Return
"$cli_bin" csv -o "$tmp/expected-drop.csv" "$comma" "$r2" "$r1" "$dropped_jp" "$dropped_comma" 2>/dev/null
expect_popup 5 "結果" "✅ CSV出力を完了しました！" prefix
cmp "$tmp/dropped.csv" "$tmp/expected-drop.csv" || fail "the dropped files' CSV differs"

# 7. Emptied, the output input makes the export ask for a name.
keys ctrl+slash BackSpace Return
expect_popup 6 "エラー" "出力CSVの保存先を指定してください"

# 8. A relative name lands in the program's folder, whatever folder it was
#    started from.
keys shift+Tab shift+Tab ctrl+slash Delete
paste_text "$r3"
keys ctrl+Tab Tab
type_text "out"
keys Return
"$cli_bin" csv -o "$tmp/expected-r3.csv" "$r3" 2>/dev/null
expect_popup 7 "結果" "✅ CSV出力を完了しました！" prefix
[ -f "$tmp/bin/out.csv" ] || fail "relative output not written beside the program"
cmp "$tmp/bin/out.csv" "$tmp/expected-r3.csv" || fail "relative output differs"
grep -q '^出力先　　　　： out.csv$' "$tmp/popups/popup-007.txt" || fail "popup 7 path: $(cat "$tmp/popups/popup-007.txt")"

# 9. A listed folder fails the export; the popup says in Japanese that it is
#    a folder and that a file is wanted.
keys shift+Tab shift+Tab ctrl+slash Delete
paste_text "$fixtures"
keys ctrl+Tab Tab Return
expect_popup 8 "エラー" "エラーが発生しました："$'\n'"\"$fixtures\" はフォルダーです。ファイルを指定してください。"

# 10. An empty report box.
keys shift+Tab shift+Tab ctrl+slash Delete ctrl+Tab Tab Return
expect_popup 9 "エラー" "レポートHTMLを指定してください（複数可）"

# 11. Return inside the report box only breaks the line. The next event, a
#     Return in the emptied output input, must answer with its own popup:
#     an export that the first Return had started would come first (and,
#     while it ran, drop the second Return).
keys shift+Tab shift+Tab
paste_text "$r1"
keys Return
expect_box "$r1"$'\n' "Return in the report box"
keys ctrl+Tab Tab ctrl+slash BackSpace Return
expect_popup 10 "エラー" "出力CSVの保存先を指定してください"

# 12. Sizes. The window can't be made smaller than the size it asks the
#     window manager for; at that size, at its natural size and at a large
#     size every widget lies inside the window, and every widget that keeps
#     its size when the window grows (labels, buttons) keeps it at the
#     minimum too. Under Xvfb there is no window manager, so the test sets
#     the sizes itself.
# Prints "id state x y width height" (absolute) for every window inside the
# main one, then "window x y width height" for the main window itself.
layout() {
  xwininfo -tree -id "$main_wid" |
    sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*\)x\([0-9]*\)[-+][0-9]*[-+][0-9]* *+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)$/\1 \2 \3 \4 \5/p' |
    while read -r id w h x y; do
      printf '%s %s %s %s %s %s\n' "$id" "$(xwininfo -id "$id" | sed -n 's/.*Map State: //p')" "$x" "$y" "$w" "$h"
    done
  eval "$(xdotool getwindowgeometry --shell "$main_wid")"
  printf 'window %s %s %s %s\n' "$X" "$Y" "$WIDTH" "$HEIGHT"
}
resize() {
  layout | grep -v '^window ' > "$tmp/layout-before.txt"
  xdotool windowsize --sync "$main_wid" "$1" "$2"
  wait_for 5 bash -c "xwininfo -id $main_wid | grep -q 'Width: $1\$'" || fail "the window was not resized to $1x$2"
  # The window lays itself out again when it has time: its widgets have
  # moved or changed size, and stay so when read again a moment later.
  settled() {
    layout | grep -v '^window ' > "$tmp/layout-a.txt"
    ! cmp -s "$tmp/layout-before.txt" "$tmp/layout-a.txt" || return 1
    sleep 0.2
    layout | grep -v '^window ' | cmp -s "$tmp/layout-a.txt" -
  }
  wait_for 10 settled || fail "the layout did not change for $1x$2"
}
# Checks that every shown widget of layout file $1 lies inside the window.
inside() {
  awk -v name="$2" '
    $1 == "window" { X = $2; Y = $3; W = $4; H = $5; next }
    $2 == "IsViewable" { shown[++n] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        split(shown[i], f, " ")
        if (f[3] < X || f[4] < Y || f[3] + f[5] > X + W || f[4] + f[6] > Y + H) {
          print name ": outside the window " W "x" H "+" X "+" Y ": " shown[i]; bad = 1
        }
      }
      exit bad
    }' "$1"
}
min_size=$(xprop -id "$main_wid" WM_NORMAL_HINTS | sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p')
[ -n "$min_size" ] || fail "the window sets no minimum size"
read -r min_w min_h <<< "$min_size"
eval "$(xdotool getwindowgeometry --shell "$main_wid" | sed 's/^/natural_/')"
[ "$min_w" -le "$natural_WIDTH" ] && [ "$min_h" -le "$natural_HEIGHT" ] ||
  fail "minimum ${min_w}x$min_h larger than the natural ${natural_WIDTH}x$natural_HEIGHT"
layout > "$tmp/layout-natural.txt"
resize 1200 900
layout > "$tmp/layout-large.txt"
[ -n "$shots" ] && import -window root -crop 1200x900+0+0 "$shots/large.png"
resize "$min_w" "$min_h"
layout > "$tmp/layout-min.txt"
[ -n "$shots" ] && import -window root -crop "${min_w}x${min_h}+0+0" "$shots/minimum.png"
for size in natural large min; do inside "$tmp/layout-$size.txt" "$size" || fail "a widget lies outside the window"; done
awk '
  FILENAME ~ /natural/ && $2 == "IsViewable" { natural[$1] = $5 "x" $6 }
  FILENAME ~ /large/ { large[$1] = $5 "x" $6; large_state[$1] = $2 }
  FILENAME ~ /min/ { min[$1] = $5 "x" $6; min_state[$1] = $2 }
  END {
    for (id in natural) {
      if (large_state[id] != "IsViewable" || min_state[id] != "IsViewable") { print "hidden: " id; bad = 1 }
      else if (large[id] == natural[id] && min[id] != natural[id]) {
        print "cut at the minimum size: " id " " natural[id] " -> " min[id]; bad = 1
      }
      else if (large[id] != natural[id]) grows++
    }
    if (grows == 0) { print "nothing grows with the window"; bad = 1 }
    exit bad
  }' "$tmp/layout-natural.txt" "$tmp/layout-large.txt" "$tmp/layout-min.txt" ||
  fail "the layout at the minimum size"
resize "$natural_WIDTH" "$natural_HEIGHT"

# 13. One export at a time: a double click on "CSV出力" and a Return during
#     a long export are dropped; the file is written and opened once. The
#     export is held (the hold hook) until the clicks are made, so that they
#     land while it runs on a fast machine as on a slow one.
big="$fixtures/statement_en_detailed_rakuten_jpy_6967rows_3mb.htm"
long_list=""
for _ in $(seq 300); do long_list+="$big"$'\n'; done
keys shift+Tab shift+Tab ctrl+slash Delete
paste_text "$long_list"
keys ctrl+Tab Tab ctrl+slash BackSpace
type_text "$tmp/long"
: > "$tmp/hold/hold"
keys Return
wait_for 20 test -e "$tmp/hold/held" || fail "the long export was not held"
wait_for 10 progress_window || fail "no progress window during the long export"
xdotool mousemove --window "$main_wid" 50 $(( natural_HEIGHT - 22 )) click --repeat 2 --delay 80 1
keys Return
[ ! -e "$tmp/popups/popup-011.txt" ] || fail "the held export ended before it was let go"
rm -f "$tmp/hold/hold"
expect_popup 11 "結果" "✅ CSV出力を完了しました！" prefix
wait_for 10 test -e "$tmp/hold/ended" || fail "the held export did not end"
! progress_window || fail "the progress window stayed after the export"
# A second export from the dropped clicks would show the next popup: the
# merged report's in step 14 must come instead.
wait_for 10 grep -qxF "$tmp/long.csv" "$tmp/opened.txt" || fail "the long export's file was not opened"

# 13b. While a long export runs the window goes on drawing: covered and
#      uncovered, it shows again what it showed; it can be moved. 中止 stops
#      the export, half written by then: the file that was there stays as it
#      was, no temporary file is left, and no popup comes.
printf 'GOOD' > "$tmp/long.csv"
rm -f "$tmp/hold/held" "$tmp/hold/ended"
: > "$tmp/hold/hold"
keys Return
wait_for 20 test -e "$tmp/hold/held" || fail "the export to be stopped was not held"
wait_for 10 progress_window || fail "no progress window during the export to be stopped"
progress_wid=$(progress_window)
# The export's threads leave the end signals (HUP, INT, TERM) to the main
# thread, which removes the file being written before the program ends.
tasks=$(ls "/proc/$app_pid/task")
[ "$(printf '%s\n' "$tasks" | wc -l)" -ge 3 ] || fail "no thread of its own runs the export: $tasks"
for task in $tasks; do
  [ "$task" = "$app_pid" ] && continue
  blocked=$(( 16#$(sed -n 's/^SigBlk:[[:space:]]*//p' "/proc/$app_pid/task/$task/status") ))
  [ $(( blocked >> 0 & blocked >> 1 & blocked >> 14 & 1 )) = 1 ] || fail "thread $task of the export takes end signals"
done
sleep 0.3  # for the picture only
import -window root -crop "${natural_WIDTH}x${natural_HEIGHT}+0+0" "$tmp/drawn.png"
[ -n "$shots" ] && cp "$tmp/drawn.png" "$shots/busy.png"
# A plain window over the main one, then gone again.
printf '%s\n' "wm geometry . ${natural_WIDTH}x${natural_HEIGHT}+0+0" "wm title . {tallyfold cover}" \
  ". configure -background #FF00FF" > "$tmp/cover.tcl"
wish "$tmp/cover.tcl" &
cover_pid=$!
cover_window() { xdotool search --onlyvisible --name '^tallyfold cover$' | head -1 | grep .; }
wait_for 10 cover_window || fail "the covering window did not appear"
kill "$cover_pid"; wait "$cover_pid" 2>/dev/null || true
cover_pid=""
# What the main window shows again, compared with what it showed (a few
# pixels may differ: a cursor's blink).
redrawn() {
  import -window root -crop "${natural_WIDTH}x${natural_HEIGHT}+0+0" "$tmp/redrawn.png"
  local differ; differ=$(compare -metric AE "$tmp/drawn.png" "$tmp/redrawn.png" null: 2>&1 || true)
  [ "${differ%%.*}" -lt 500 ]
}
wait_for 10 redrawn || fail "the window was not drawn again during the export ($(compare -metric AE "$tmp/drawn.png" "$tmp/redrawn.png" null: 2>&1) pixels differ)"
xdotool windowmove --sync "$main_wid" 40 30
eval "$(xdotool getwindowgeometry --shell "$main_wid" | sed 's/^/moved_/')"
[ "$moved_X" -ge 40 ] && [ "$moved_Y" -ge 30 ] || fail "the window did not move during the export"
xdotool windowmove --sync "$main_wid" 0 0
timeout 5 xdotool windowfocus --sync "$progress_wid"
xdotool key space
wait_for 20 test -e "$tmp/hold/ended" || fail "the export did not stop on 中止"
rm -f "$tmp/hold/hold"
[ "$(cat "$tmp/long.csv")" = GOOD ] || fail "the stopped export changed the file there"
leftover=$(find "$tmp" -name '.tallyfold-*.tmp')
[ -z "$leftover" ] || fail "the stopped export left $leftover"
! progress_window || fail "the progress window stayed after 中止"
[ ! -e "$tmp/popups/popup-012.txt" ] || fail "the stopped export showed a popup: $(cat "$tmp/popups/popup-012.txt")"
rm -f "$tmp/long.csv"

# 14. Alt+R: the merged report of a USD and a JPY statement on the built-in
#     page, under the output name with ".html", opened with the browser; the
#     popup gives each currency's trades and 純損益 (the statements' own
#     Closed Trade P/L). Alt+R works from the output input and from inside
#     the report box alike.
keys shift+Tab shift+Tab ctrl+slash Delete
paste_text "$r1|$r2"
keys ctrl+Tab Tab ctrl+slash BackSpace
type_text "$tmp/report.csv"
keys alt+r
"$cli_bin" merge --standalone -o "$tmp/expected-report.html" "$r1" "$r2" > "$tmp/expected-report.json"
report_popup="✅ 合算レポートを作成しました！

USD： 10 件　純損益 45.74$(drawdown95 "$tmp/expected-report.json" USD)
JPY： 729 件　純損益 -103,107.00$(drawdown95 "$tmp/expected-report.json" JPY)
※ 通貨が異なるため、金額は通貨ごとに集計しています
出力先　　　　： $tmp/report.html

$credit"
expect_popup 12 "結果" "$report_popup"
[ "$(grep -cxF "$tmp/long.csv" "$tmp/opened.txt")" = 1 ] ||
  fail "the long export's file was opened $(grep -cxF "$tmp/long.csv" "$tmp/opened.txt") times"
cmp "$tmp/report.html" "$tmp/expected-report.html" || fail "the merged report differs from tallyfold-cli's"
[ ! -e "$tmp/report.csv" ] || fail "the merged report wrote a CSV file"
wait_for 10 grep -qxF "$tmp/report.html" "$tmp/opened.txt" || fail "the merged report was not opened"
[ -n "$shots" ] && cp "$tmp/report.html" "$shots/report.html"
rm -f "$tmp/report.html"
keys shift+Tab shift+Tab ctrl+End alt+R
expect_popup 13 "結果" "$report_popup"
[ -f "$tmp/report.html" ] || fail "Alt+R in the report box wrote nothing"
[ "$(grep -cxF "$tmp/report.html" "$tmp/opened.txt")" = 2 ] || fail "the merged report was not opened again"

# 15. MT5 reports: a history page and a history workbook (.xlsx) give the
#     CSV file and the merged report tallyfold-cli gives; the lines are one
#     per deal with a symbol (1,401 and 17), and the popup gives each
#     report's own trades and net profit (its Results: EUR 658 and -50.84,
#     USD 9 and -49.67).
m1=$mt5/mt5_history_en_metaquotesdemo_eur_658pos_85open_UTF8CONV.html
m2=$mt5/mt5_history_en_hfmarkets_demo_hedge.xlsx
keys ctrl+slash Delete
paste_text "$m1"$'\n'"$m2"
keys ctrl+Tab Tab ctrl+slash BackSpace
type_text "$tmp/mt5"
keys Return
"$cli_bin" csv -o "$tmp/expected-mt5.csv" "$m1" "$m2" 2>/dev/null
expect_popup 14 "結果" "✅ CSV出力を完了しました！

総行数（合算）： 1,418 行
出力先　　　　： $tmp/mt5.csv" prefix
cmp "$tmp/mt5.csv" "$tmp/expected-mt5.csv" || fail "the MT5 reports' CSV differs from tallyfold-cli's"
keys alt+r
"$cli_bin" merge --standalone -o "$tmp/expected-mt5.html" "$m1" "$m2" > "$tmp/expected-mt5.json"
expect_popup 15 "結果" "✅ 合算レポートを作成しました！

EUR： 658 件　純損益 -50.84$(drawdown95 "$tmp/expected-mt5.json" EUR)
USD： 9 件　純損益 -49.67$(drawdown95 "$tmp/expected-mt5.json" USD)
※ 通貨が異なるため、金額は通貨ごとに集計しています
出力先　　　　： $tmp/mt5.html

$credit"
cmp "$tmp/mt5.html" "$tmp/expected-mt5.html" || fail "the MT5 reports' merged report differs from tallyfold-cli's"
wait_for 10 grep -qxF "$tmp/mt5.html" "$tmp/opened.txt" || fail "the MT5 merged report was not opened"
[ -n "$shots" ] && cp "$tmp/mt5.html" "$shots/mt5-report.html"
# Alt+E: the workbook of the same reports under the output name with
# ".xlsx", opened; its cells are those of tallyfold-cli's workbook.
keys alt+e
"$cli_bin" xlsx -o "$tmp/expected-mt5.xlsx" "$m1" "$m2" > "$tmp/expected-mt5-xlsx.json"
expect_popup 16 "結果" "✅ Excelブックを作成しました！

EUR： 658 件　純損益 -50.84$(drawdown95 "$tmp/expected-mt5-xlsx.json" EUR)
USD： 9 件　純損益 -49.67$(drawdown95 "$tmp/expected-mt5-xlsx.json" USD)
※ 通貨が異なるため、金額は通貨ごとに集計しています
出力先　　　　： $tmp/mt5.xlsx

$credit"
wait_for 10 grep -qxF "$tmp/mt5.xlsx" "$tmp/opened.txt" || fail "the workbook was not opened"
if /usr/bin/python3 -c 'import openpyxl' 2>/dev/null; then
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xlsx_readback.py" dump "$tmp/mt5.xlsx" > "$tmp/mt5.xlsx.txt"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xlsx_readback.py" dump "$tmp/expected-mt5.xlsx" > "$tmp/expected-mt5.xlsx.txt"
  cmp "$tmp/mt5.xlsx.txt" "$tmp/expected-mt5.xlsx.txt" || fail "the workbook's cells differ from tallyfold-cli's"
else
  skip_or_fail gui_e2e "no openpyxl for /usr/bin/python3 (scripts/setup installs python3-openpyxl)"
fi
keys shift+Tab shift+Tab

# 15b. Alt+S opens 「レポート設定」 with a line per listed report (read by a
#      job); a multiplier of 0.5 typed for the dollar statement halves its
#      figures in the report Alt+R writes, which is the command line's with
#      --scale, and in the popup. キャンセル (Escape) keeps what OK kept.
keys ctrl+slash Delete
paste_text "$r1"$'\n'"$comma"
keys ctrl+Tab Tab ctrl+slash BackSpace
type_text "$tmp/scaled"
keys alt+s
table_window() { xdotool search --onlyvisible --class TallyfoldTable | head -1 | grep .; }
wait_for 20 test -s "$tmp/popups/table-001.txt" || fail "Alt+S opened no report settings"
wait_for 10 table_window || fail "the report settings window is not mapped"
table_wid=$(table_window)
[ "$(xdotool getwindowname "$table_wid")" = "レポート設定" ] || fail "settings title: $(xdotool getwindowname "$table_wid")"
[ "$(cat "$tmp/popups/table-001.txt")" = "レポート設定
$(basename "$r1")	口座明細	口座 8000005	10	USD	1	そのまま
$(basename "$comma")	MT4テスター	reverse-4w / EURUSD / D1	15		1	そのまま" ] || fail "the settings table: $(cat "$tmp/popups/table-001.txt")"
[ -n "$shots" ] && { sleep 0.3; import -window root "$shots/report-settings.png"; }
# The first editable cell has the focus: the statement's currency; then
# its multiplier.
timeout 5 xdotool windowfocus --sync "$table_wid"
xdotool key --delay 30 Tab ctrl+slash BackSpace
xdotool type --delay 8 -- "0.5"
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --class TallyfoldTable | grep -q ." || fail "the settings stayed after OK"
keys alt+r
"$cli_bin" merge --standalone -o "$tmp/expected-scaled.html" --scale "$r1=0.5" "$r1" "$comma" > "$tmp/expected-scaled.json"
"$cli_bin" merge --standalone -o "$tmp/unscaled.html" "$r1" "$comma" > /dev/null
expect_popup 17 "結果" "✅ 合算レポートを作成しました！

USD： 10 件　純損益 22.87$(drawdown95 "$tmp/expected-scaled.json" USD)
通貨不明： 15 件　純損益 -51.44$(drawdown95 "$tmp/expected-scaled.json" unknown)
※ 通貨が異なるため、金額は通貨ごとに集計しています
※ 通貨の記載がないレポート: $(basename "$comma")（通貨不明として別に集計）
出力先　　　　： $tmp/scaled.html

$credit"
cmp "$tmp/scaled.html" "$tmp/expected-scaled.html" || fail "the report with a multiplier differs from tallyfold-cli's --scale"
! cmp -s "$tmp/scaled.html" "$tmp/unscaled.html" || fail "the multiplier changed nothing in the report"
# Opened again: the kept multiplier; Escape drops a change typed now.
keys alt+s
wait_for 20 test -s "$tmp/popups/table-002.txt" || fail "Alt+S did not open the settings again"
wait_for 10 table_window || fail "the report settings window is not mapped again"
timeout 5 xdotool windowfocus --sync "$(table_window)"
xdotool key --delay 30 Tab ctrl+slash BackSpace
xdotool type --delay 8 -- "3"
xdotool key Escape
wait_for 10 bash -c "! xdotool search --onlyvisible --class TallyfoldTable | grep -q ." || fail "the settings stayed after Escape"
grep -qF "$(basename "$r1")	口座明細	口座 8000005	10	USD	0.5	そのまま" "$tmp/popups/table-002.txt" ||
  fail "the multiplier was not kept: $(cat "$tmp/popups/table-002.txt")"
keys alt+r
expect_popup 18 "結果" "✅ 合算レポートを作成しました！

USD： 10 件　純損益 22.87" prefix
cmp "$tmp/scaled.html" "$tmp/expected-scaled.html" || fail "キャンセル changed the kept settings"

# 15c. F1 writes the guide 「使い方」 and hands it to the browser.
keys F1
guide="$tmp/cache/tallyfold/guide.html"
wait_for 10 grep -qxF "$guide" "$tmp/opened.txt" || fail "F1 opened no guide: $(cat "$tmp/opened.txt")"
grep -qF "<title>Tallyfold 使い方</title>" "$guide" || fail "the guide is not the guide"
grep -qF "シャープレシオ" "$guide" || fail "the guide lacks the figures' definitions"
[ -n "$shots" ] && cp "$guide" "$shots/guide.html"
keys shift+Tab shift+Tab

# 16. "終了" ends the program (from the output input: save button, CSV出力,
#     合算レポート(R), Excel出力(E), レポート設定(S), 終了).
keys ctrl+Tab Tab
keys Tab Tab Tab Tab Tab Tab space
wait_for 10 bash -c "! kill -0 $app_pid" || fail "the program did not end on 終了"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
echo "gui_e2e: passed"
