#!/usr/bin/env bash
# The release as a user meets it, under Wine on the current X display (an
# Xvfb; openbox is started here, since Wine's windows take keyboard and
# clipboard input reliably only under a window manager):
#   - a screenshot of the installer's first page;
#   - the installer run silently (/S) into the fresh Wine prefix $WINEPREFIX:
#     program folder, Start-menu and desktop shortcuts, the guide and its
#     Start-menu entry, "Apps" entry;
#   - the installed tallyfold.exe driven with xdotool: two real reports pasted
#     (one in a folder with a Japanese name), an output named, Return; the
#     popup read through the program's popup log (TALLYFOLD_POPUP_LOG_DIR),
#     the CSV compared with the Linux tallyfold-cli's; a screenshot; then
#     an MT5 history page and an MT5 workbook (.xlsx) the same way; then an
#     export held at its last report (the hold hook, TALLYFOLD_HOLD_DIR) and
#     stopped with 中止: a screenshot of its progress window, the CSV that
#     was there left as it was and no temporary file left; then Alt+S's
#     report settings with a line per report, a screenshot, and Escape;
#     then Alt+E's workbook, its cells compared with the Linux tallyfold-cli's;
#   - the uninstaller run silently, and nothing of the program left.
# Needs $WINE and $WINESERVER (wine64's programs).
# Usage: wine_gui_test.sh SETUP_EXE LINUX_CLI FIXTURES_DIR SCREENSHOT_DIR
set -euo pipefail
setup=$1 cli=$2 fixtures=$3 shots=$4
: "${DISPLAY:?wine_gui_test: needs an X display (scripts/windows runs it under xvfb-run)}"
: "${WINEPREFIX:?}"
# No menu entries or file associations on the Linux side.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
mkdir -p "$shots"
tmp=$(mktemp -d /tmp/tallyfold-wine-XXXXXX)
wm_pid="" clip_pid=""
cleanup() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null
  "$WINESERVER" -k 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "wine_gui_test: FAIL: $*" >&2
  import -window root "$shots/failure.png" 2>/dev/null || true
  exit 1
}
# shellcheck source=../tests/gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/gui_lib.sh"

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# shellcheck source=wine_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
wine_prefix_ready
# A fresh prefix has no face for the installer's Japanese dialog font
# (ＭＳ Ｐゴシック), which Windows has: without one its texts are boxes in
# the screenshot. Map it to the Noto CJK face that the machine has.
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
  '"ＭＳ Ｐゴシック"="Noto Sans CJK JP"' |
  iconv -f UTF-8 -t UTF-16 > "$WINEPREFIX/drive_c/fonts.reg"
"$WINE" regedit /S 'C:\fonts.reg' >/dev/null 2>&1
"$WINESERVER" -w
rm -f "$WINEPREFIX/drive_c/fonts.reg"
win_user=$(basename "$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -print -quit)")
home=$WINEPREFIX/drive_c/users/$win_user
programs="$home/AppData/Local/Programs/Tallyfold"
start_menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tallyfold.lnk"
desktop="$home/Desktop/Tallyfold.lnk"
guide_menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tallyfold 使い方.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyfold'
window_named() { xdotool search --onlyvisible --name "$1" | head -n 1 | grep .; }

# --- The installer's first page ------------------------------------------------
"$WINE" "$setup" >/dev/null 2>&1 &
wait_for 60 window_named 'Tallyfold' || fail "the installer's window did not appear"
sleep 2
import -window root "$shots/installer.png"
"$WINESERVER" -k
"$WINESERVER" -w
[ ! -e "$programs" ] || fail "the interrupted installer left $programs"

# --- Silent install ------------------------------------------------------------
"$WINE" "$setup" /S
"$WINESERVER" -w
for f in "$programs/tallyfold.exe" "$programs/tallyfold-cli.exe" "$programs/uninstall.exe" \
         "$programs/lib/tcl8.6/init.tcl" "$programs/lib/tk8.6/tk.tcl" "$start_menu" "$desktop" \
         "$programs/guide.html" "$guide_menu"; do
  [ -e "$f" ] || fail "not installed: $f"
done
# The guide is the program's own, and its Start-menu entry points to it.
"$cli" guide -o "$tmp/guide.html"
cmp "$programs/guide.html" "$tmp/guide.html" || fail "the installed guide is not the program's"
# (A shortcut holds the target's name in ANSI or in UTF-16.)
LC_ALL=C grep -qaP 'guide\.html|g\x00u\x00i\x00d\x00e\x00\.\x00h\x00t\x00m\x00l' "$guide_menu" ||
  fail "the guide's Start-menu entry does not name guide.html"
"$WINE" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no uninstaller in Apps"

# --- The installed window ------------------------------------------------------
# One report in a folder with a Japanese name on C:, one where it lies.
mkdir -p "$WINEPREFIX/drive_c/取引レポート" "$tmp/popups" "$tmp/hold"
r1_unix="$WINEPREFIX/drive_c/取引レポート/statement_ja_cp932_fxtf_detailed_5trades.htm"
cp "$fixtures/statement_ja_cp932_fxtf_detailed_5trades.htm" "$r1_unix"
r1='C:\取引レポート\statement_ja_cp932_fxtf_detailed_5trades.htm'
r2_unix="$fixtures/statement_en_detailed_small_16closed_cancelled.htm"
r2=$("$WINE" winepath -w "$r2_unix" 2>/dev/null | tr -d '\r')
out='C:\出力\merged'
mkdir -p "$WINEPREFIX/drive_c/出力"
out_unix="$WINEPREFIX/drive_c/出力/merged.csv"
popups=$("$WINE" winepath -w "$tmp/popups" 2>/dev/null | tr -d '\r')
hold=$("$WINE" winepath -w "$tmp/hold" 2>/dev/null | tr -d '\r')

started=$(date +%s%N)
TALLYFOLD_POPUP_LOG_DIR=$popups TALLYFOLD_HOLD_DIR=$hold "$WINE" "C:\\users\\$win_user\\AppData\\Local\\Programs\\Tallyfold\\tallyfold.exe" \
  >"$tmp/app.log" 2>&1 &
app_pid=$!
wait_for 60 window_named '^Tallyfold - CSV' || fail "the window did not appear"
printf 'wine_gui_test: window mapped after %d ms\n' $(( ($(date +%s%N) - started) / 1000000 ))
wid=$(window_named '^Tallyfold - CSV')
keys() { xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true; xdotool key --delay 60 "$@"; }
# The main window active again (a popup or the progress window gone).
main_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]; }
wait_for 30 main_active || fail "the window did not become active"
# Puts $1 on the clipboard, once it is served, and pastes it; the keys after
# it are handled after the paste, in order.
paste_text() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null
  printf '%s' "$1" > "$tmp/clip.txt"
  xclip -quiet -selection clipboard -i "$tmp/clip.txt" 2>/dev/null &
  clip_pid=$!
  wait_for 5 bash -c 'timeout 1 xclip -o -selection clipboard | cmp -s - "$1"' _ "$tmp/clip.txt" ||
    fail "the clipboard does not serve the text"
  keys ctrl+v
}
# The report box has the focus at start; the output input follows it.
paste_text "$r1"$'\n'"$r2"
keys ctrl+Tab Tab
paste_text "$out"
import -window root "$shots/window.png"
keys Return

log="$tmp/popups/popup-001.txt"
wait_for 60 test -s "$log" || fail "no popup after the export (log: $(cat "$tmp/app.log"))"
title=$(head -n 1 "$log")
[ "$title" = "結果" ] || fail "popup: $(cat "$log")"
grep -qF '✅ CSV出力を完了しました！' "$log" || fail "popup text: $(cat "$log")"
grep -qF "$out.csv" "$log" || fail "popup does not name $out.csv: $(cat "$log")"
sleep 1
import -window root "$shots/popup.png"
"$cli" csv -o "$tmp/expected.csv" "$r1_unix" "$r2_unix" 2>/dev/null
cmp "$out_unix" "$tmp/expected.csv" || fail "the window's CSV differs from the Linux tallyfold-cli's"
keys Return
wait_for 10 main_active || fail "the popup stayed"

# An MT5 history page and an MT5 workbook (.xlsx), where they lie, into a
# second CSV file: the same lines as the Linux tallyfold-cli's.
m1_unix=$(dirname "$fixtures")/mt5/mt5_history_en_metaquotesdemo_eur_658pos_85open_UTF8CONV.html
m2_unix=$(dirname "$fixtures")/mt5/mt5_history_en_hfmarkets_demo_hedge.xlsx
m1=$("$WINE" winepath -w "$m1_unix" 2>/dev/null | tr -d '\r')
m2=$("$WINE" winepath -w "$m2_unix" 2>/dev/null | tr -d '\r')
keys shift+Tab shift+Tab ctrl+slash Delete
paste_text "$m1"$'\n'"$m2"
keys ctrl+Tab Tab ctrl+slash BackSpace
paste_text 'C:\出力\mt5'
keys Return
log="$tmp/popups/popup-002.txt"
wait_for 60 test -s "$log" || fail "no popup after the MT5 export (log: $(cat "$tmp/app.log"))"
grep -qF '✅ CSV出力を完了しました！' "$log" || fail "MT5 popup text: $(cat "$log")"
grep -qF '総行数（合算）： 1,418 行' "$log" || fail "MT5 popup lines: $(cat "$log")"
"$cli" csv -o "$tmp/expected-mt5.csv" "$m1_unix" "$m2_unix" 2>/dev/null
cmp "$WINEPREFIX/drive_c/出力/mt5.csv" "$tmp/expected-mt5.csv" || fail "the window's MT5 CSV differs from the Linux tallyfold-cli's"
keys Return
wait_for 10 main_active || fail "the MT5 popup stayed"

# The MT5 export again, held at its last report, over the file it wrote:
# its progress window over the drawn main window, then 中止 (Escape in the
# progress window, which has the focus). The file stays, no temporary file
# is left, no popup comes.
: > "$tmp/hold/hold"
keys Return
wait_for 60 test -e "$tmp/hold/held" || fail "the export was not held (log: $(cat "$tmp/app.log"))"
progress_active() { local a; a=$(xdotool getactivewindow 2>/dev/null) && [ "$a" != "$wid" ]; }
wait_for 20 progress_active || fail "no progress window has the focus"
sleep 1  # for the picture only
import -window root "$shots/progress.png"
xdotool key Escape
wait_for 60 test -e "$tmp/hold/ended" || fail "the export did not stop on 中止 (log: $(cat "$tmp/app.log"))"
rm -f "$tmp/hold/hold"
cmp "$WINEPREFIX/drive_c/出力/mt5.csv" "$tmp/expected-mt5.csv" || fail "the stopped export changed the file there"
leftover=$(find "$WINEPREFIX/drive_c/出力" -name '.tallyfold-*.tmp')
[ -z "$leftover" ] || fail "the stopped export left $leftover"
[ ! -e "$tmp/popups/popup-003.txt" ] || fail "the stopped export showed a popup: $(cat "$tmp/popups/popup-003.txt")"
wait_for 10 main_active || fail "the main window did not take the focus back after 中止"

# 「レポート設定」 on Windows: Alt+S reads the two MT5 reports in a job and
# shows a line for each; Escape closes it.
keys alt+s
log="$tmp/popups/table-001.txt"
wait_for 60 test -s "$log" || fail "Alt+S opened no report settings (log: $(cat "$tmp/app.log"))"
[ "$(cat "$log")" = "レポート設定
$(basename "$m1_unix")	MT5履歴	口座 70312345	658	EUR	1	そのまま
$(basename "$m2_unix")	MT5履歴	口座 51234567	9	USD	1	そのまま" ] || fail "the report settings' table: $(cat "$log")"
wait_for 20 progress_active || fail "the report settings window has not the focus"
sleep 1  # for the picture only
import -window root "$shots/report-settings.png"
xdotool key Escape
wait_for 10 main_active || fail "the report settings stayed after Escape"
# 「Excel出力(E)」 on Windows: Alt+E writes the two MT5 reports' workbook
# beside the CSV; its cells (types, values and formats, as openpyxl reads
# them) are those of the Linux tallyfold-cli's workbook.
keys alt+e
log="$tmp/popups/popup-003.txt"
wait_for 60 test -s "$log" || fail "no popup after Alt+E (log: $(cat "$tmp/app.log"))"
grep -qF '✅ Excelブックを作成しました！' "$log" || fail "the workbook's popup: $(cat "$log")"
grep -qF 'mt5.xlsx' "$log" || fail "the workbook's popup does not name mt5.xlsx: $(cat "$log")"
"$cli" xlsx -o "$tmp/expected-mt5.xlsx" "$m1_unix" "$m2_unix" >/dev/null 2>&1
readback="$(dirname "${BASH_SOURCE[0]}")/../tests/xlsx_readback.py"
/usr/bin/python3 "$readback" dump "$WINEPREFIX/drive_c/出力/mt5.xlsx" > "$tmp/window-mt5.cells" ||
  fail "the window's workbook does not read: $(cat "$tmp/window-mt5.cells")"
/usr/bin/python3 "$readback" dump "$tmp/expected-mt5.xlsx" > "$tmp/expected-mt5.cells" ||
  fail "the Linux workbook does not read"
cmp "$tmp/window-mt5.cells" "$tmp/expected-mt5.cells" || fail "the window's workbook differs from the Linux tallyfold-cli's"
keys Return
wait_for 10 main_active || fail "the workbook's popup stayed"
# Closing the window ends the program.
keys alt+F4
wait_for 30 bash -c "! kill -0 $app_pid" || fail "the program did not end when its window was closed"
wait "$app_pid" || true
"$WINESERVER" -w
rm -rf "$WINEPREFIX/drive_c/出力" "$WINEPREFIX/drive_c/取引レポート"

# --- Silent uninstall ------------------------------------------------------------
"$WINE" "C:\\users\\$win_user\\AppData\\Local\\Programs\\Tallyfold\\uninstall.exe" /S
"$WINESERVER" -w
wait_for 30 bash -c "[ ! -e '$programs' ]" || fail "left after uninstall: $(find "$programs" | head)"
for f in "$start_menu" "$desktop" "$guide_menu"; do [ ! -e "$f" ] || fail "left after uninstall: $f"; done
if "$WINE" reg query "$uninstall_key" >/dev/null 2>&1; then fail "the Apps entry is left after uninstall"; fi
echo "wine_gui_test: passed"
