#!/usr/bin/env bash
# Bad input through the desktop window: one running window takes every case
# of the table below, pasted into its report box and output input, and each
# case must end in the right popup (checked through the popup log hook,
# $TALLYFOLD_POPUP_LOG_DIR) with the window alive and ready for the next one.
# A CSV file that the window writes is compared with tallyfold-cli's for the
# same reports; a good file that stood where a failed export would write is
# left as it was. Every wait is bounded.
#
# The window runs as the user "nobody" (uid 65534) when the test runs as
# root, so that permission checks apply; it then reaches the display through
# a copy of the display's cookie. When rights cannot be dropped, the two
# permission cases are skipped with a message.
#
# Usage: gui_bad_input.sh TALLYFOLD TALLYFOLD_CLI FIXTURES_DIR POPUP_CREDIT
# Exit 77 (skipped) when there is no display or the real reports are missing;
# under CI that is a failure (gui_skip.sh).
set -euo pipefail
umask 022

app_bin=$1 cli_bin=$2 fixtures=$3 credit=$4
# shellcheck source=gui_skip.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_skip.sh"
[ -n "${DISPLAY:-}" ] || skip_or_fail gui_bad_input "DISPLAY is not set (scripts/test runs it under xvfb-run)"
[ -d "$fixtures" ] || skip_or_fail gui_bad_input "the real reports are missing: $fixtures"
for tool in xdotool xclip xauth perl; do
  command -v "$tool" >/dev/null || { echo "gui_bad_input: $tool missing (scripts/setup installs it)"; exit 1; }
done

tmp=$(mktemp -d /tmp/tallyfold-bad-XXXXXX)
chmod 755 "$tmp"
app_pid="" clip_pid=""
cleanup() {
  mountpoint -q "$tmp/disk" 2>/dev/null && umount -l "$tmp/disk" || true
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; fi || true
  chmod -R u+rwX "$tmp" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "gui_bad_input: FAIL: $*" >&2
  [ -s "$tmp/app-stderr.txt" ] && { echo "program's stderr:" >&2; cat "$tmp/app-stderr.txt" >&2; }
  exit 1
}

# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

# --- who runs the window ------------------------------------------------------
# As root the window runs as nobody; a user without root rights is subject to
# permissions anyway. When rights cannot be dropped, the permission cases are
# skipped.
as_user=() can_deny=yes
mkdir -p "$tmp/home"
chmod 777 "$tmp/home"
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  # A copy of the display's cookie that nobody may read, valid for any host
  # name.
  xauth nlist "$DISPLAY" 2>/dev/null | sed 's/^..../ffff/' | xauth -f "$tmp/xauth" nmerge - 2>/dev/null || true
  [ -f "$tmp/xauth" ] && chmod 644 "$tmp/xauth"
  if ! timeout 10 "${as_user[@]}" env XAUTHORITY="$tmp/xauth" HOME="$tmp/home" xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "gui_bad_input: cannot run the window as an unprivileged user here;" \
         "skipping the unreadable-report and read-only-folder cases"
    as_user=() can_deny=no
  fi
fi

# --- inputs -------------------------------------------------------------------
good_src=$fixtures/statement_en_detailed_small_16closed_cancelled.htm
other_src=$fixtures/statement_ja_cp932_fxtf_detailed_5trades.htm
in=$tmp/in out=$tmp/out names=$tmp/names
mkdir -p "$in/folder" "$out" "$names" "$tmp/readonly" "$tmp/outdir.csv" "$tmp/bin" "$tmp/fakebin" "$tmp/popups"
chmod 777 "$out" "$names" "$tmp/outdir.csv" "$tmp/popups"
chmod 555 "$tmp/readonly"
good=$in/good.htm other=$in/other.htm
cp "$good_src" "$good"
cp "$other_src" "$other"
cp "$good_src" "$in/locked.htm"
chmod 000 "$in/locked.htm"
ln -s /dev/full "$tmp/full.csv"
mkfifo "$in/fifo.htm" "$tmp/fifo-out.csv"
chmod 666 "$in/fifo.htm" "$tmp/fifo-out.csv"

# Hostile contents, the command line's table of them.
export STATEMENT='<html><body><table><tr><td>Ticket</td><td>Open Time</td><td>Type</td><td>Size</td><td>Item</td><td>Price</td><td>S / L</td><td>T / P</td><td>Close Time</td><td>Price</td><td>Commission</td><td>Taxes</td><td>Swap</td><td>Profit</td></tr><tr><td>1</td><td>2020.01.02 03:04:05</td><td>buy</td><td>0.10</td><td>eurusd</td><td>1.1</td><td>0</td><td>0</td><td>2020.01.03 03:04:05</td><td>1.2</td><td>0</td><td>0</td><td>0</td><td>1 000</td></tr></table></body></html>'
: > "$in/empty.htm"
perl -e 'my $x = 12345; for (1 .. 200000) { $x = ($x * 1103515245 + 12345) % 4294967296; print chr($x >> 24) }' > "$in/binary.htm"
perl -e 'print "<div>" x 100000, $ENV{STATEMENT}' > "$in/nested.htm"
perl -e 'print "<table><tr><td colspan=2000000000 rowspan=2000000000>Ticket</td><td>Profit</td></tr>",
               "<tr><td rowspan=2000000000>1</td><td colspan=2000000000>2</td></tr></table>"' > "$in/spans.htm"
perl -e 'my $s = $ENV{STATEMENT}; substr($s, 300, 0) = "\0"; print $s' > "$in/nul.htm"
perl -e 'print map { $_ . "\xc3\x28\xe3\x81\xff" } split //, $ENV{STATEMENT}' > "$in/invalid-utf8.htm"
perl -e 'print "\xff\xfe", map { $_ . "\0" } split //, $ENV{STATEMENT}' > "$in/utf16.htm"
perl -e 'my $chunk = "<tr " x 262144; print $chunk for 1 .. 200' > "$in/unclosed-rows.htm"
perl -e 'print "\xfe\xff", map { "\0" . $_ } split //, $ENV{STATEMENT}' > "$in/utf16be.htm"
perl -e 'my $s = $ENV{STATEMENT}; $s =~ s/eurusd/eurusd\x9f/; print $s' > "$in/latin1-c1.htm"
# 4000 trade lines: a CSV file of about 300 KB.
perl -e 'print "<table>", map({ "<tr><td>" . (100000 + $_) . "</td><td>2020.01.02 03:04:05</td><td>buy</td><td>$_</td><td>0.10</td><td>1.12345</td><td>0</td><td>0</td><td>12.50</td><td>10 000.00</td></tr>" } 1 .. 4000), "</table>"' > "$in/many-rows.htm"

# Report names with the characters a path may hold; a path made for the
# shell or for Tcl marks its running by creating a pwned-* file.
long_dir=$tmp/long
while [ ${#long_dir} -lt 3750 ]; do long_dir+=/$(printf 'd%.0s' {1..200}); done
long_name=$(printf 'x%.0s' $(seq 1 $(( 4000 - ${#long_dir} - 5 ))))
mkdir -p "$long_dir"
chmod 777 "$long_dir"
long_report=$long_dir/$long_name.htm
inject_dir="$tmp/inj/\$(touch $tmp/pwned-sh) [exec touch $tmp/pwned-tcl] \`touch $tmp/pwned-bt\` \${HOME} %W"
mkdir -p "$inject_dir"
chmod 777 "$inject_dir"
name_reports=(
  "$names/with blanks.htm"
  "$names/quote\"s'.htm"
  "$names/{braces} }{ \\{.htm"
  "$names/[brackets] ].htm"
  "$names/\$HOME and \${x} \$.htm"
  "$names/レポート 損益😀.htm"
  "$long_report"
  "$inject_dir/\$(touch $tmp/pwned-sh2).htm"
)
for r in "${name_reports[@]}"; do
  mkdir -p "$(dirname "$r")"
  chmod 777 "$(dirname "$r")"
  cp "$good_src" "$r"
done
odd_output="$inject_dir/[exec touch $tmp/pwned-out] \$(touch $tmp/pwned-out2).csv"
mkdir -p "$(dirname "$odd_output")"
chmod 777 "$(dirname "$odd_output")"
[ ${#long_report} = 4000 ] || fail "long report path has ${#long_report} characters"
# A report path that also reads as two pieces, "$tmp/cut" (missing) and
# "$other" (present): named whole, it is kept whole.
cut_report="$tmp/cut;$other"
mkdir -p "$(dirname "$cut_report")"
cp "$good_src" "$cut_report"
cp "$good_src" "$names/semi;colon.htm"

# --- the window -----------------------------------------------------------------
# It runs from a copy in its own folder; a stand-in xdg-open first on PATH
# records what it opened.
cp "$app_bin" "$tmp/bin/tallyfold"
cat > "$tmp/fakebin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s\n' "\$@" >> "$tmp/opened.txt"
STANDIN
chmod 755 "$tmp/fakebin/xdg-open"
: > "$tmp/opened.txt"
chmod 666 "$tmp/opened.txt"

# The system's reasons in English (the window gives them in the user's
# language), so that the table can name them.
window_env=(env PATH="$tmp/fakebin:$PATH" HOME="$tmp/home" TALLYFOLD_POPUP_LOG_DIR="$tmp/popups" LC_ALL=C LANGUAGE=)
[ ${#as_user[@]} -gt 0 ] && window_env+=(XAUTHORITY="$tmp/xauth")
(cd "$tmp/fakebin" && exec "${as_user[@]}" "${window_env[@]}" "$tmp/bin/tallyfold" 2> "$tmp/app-stderr.txt") &
app_pid=$!
main_window() { xdotool search --onlyvisible --name '^Tallyfold - CSV' | head -1 | grep .; }
wait_for 10 main_window || fail "main window did not appear"
main_wid=$(main_window)

focus_main() { timeout 5 xdotool windowfocus --sync "$main_wid"; }
keys() { focus_main; xdotool key --delay 20 "$@"; }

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

# The focus rests on the output input between cases (a popup gives it back
# to where it was). Fills the report box with $1 and the output with $2 and
# presses Return.
run_export() {
  keys shift+Tab shift+Tab ctrl+slash Delete
  [ -n "$1" ] && paste_text "$1"
  keys ctrl+Tab Tab ctrl+slash BackSpace
  [ -n "$2" ] && paste_text "$2"
  keys Return
}

# Waits (at most $1 seconds) for the next popup, checks its title $2 and
# sets $popup_text, dismisses it and checks that the window lives on.
popups_seen=0 popup_text=""
next_popup() {
  local limit=$1 title=$2 n=$(( popups_seen + 1 ))
  local log; log=$(printf '%s/popup-%03d.txt' "$tmp/popups" "$n")
  wait_for "$limit" test -s "$log" || fail "$case_name: no popup within $limit s"
  popup_window() { xdotool search --onlyvisible --class Dialog | head -1 | grep .; }
  wait_for 10 popup_window || fail "$case_name: popup window not mapped"
  local wid; wid=$(popup_window)
  [ "$(xdotool getwindowname "$wid")" = "$title" ] ||
    fail "$case_name: popup title $(xdotool getwindowname "$wid"): $(cat "$log")"
  [ "$(head -n 1 "$log")" = "$title" ] || fail "$case_name: logged title: $(head -n 1 "$log")"
  popup_text=$(tail -n +2 "$log"; printf x); popup_text=${popup_text%x}
  timeout 5 xdotool windowfocus --sync "$wid"
  xdotool key Return
  wait_for 10 bash -c "! xdotool search --onlyvisible --class Dialog | grep -q ." || fail "$case_name: popup stayed"
  popups_seen=$n
  kill -0 "$app_pid" 2>/dev/null || fail "$case_name: the window ended"
}

grouped() { printf '%s' "$1" | rev | sed 's/\([0-9]\{3\}\)/\1,/g; s/,$//' | rev; }

# expect_ok NAME BOX_TEXT OUTPUT REPORT...: success popup with the row count
# and CSV file of tallyfold-cli over the reports; the file is opened.
expect_ok() {
  case_name=$1; local text=$2 output=$3; shift 3
  timeout 60 "$cli_bin" csv -o "$tmp/expected.csv" "$@" 2> "$tmp/cli.txt" ||
    fail "$case_name: tallyfold-cli failed: $(cat "$tmp/cli.txt")"
  local rows; rows=$(sed -n 's/^\([0-9]*\) rows -> .*/\1/p' "$tmp/cli.txt")
  # The statements the command line names, one line each in the popup.
  local notes; notes=$(sed -n 's/^note: \(.*\) is an account statement: .*/⚠ 口座明細書のため列がCSVの見出しと異なります（合算レポートとExcel出力で読み込めます）： \1/p' "$tmp/cli.txt")
  [ -n "$notes" ] && notes="$notes"$'\n\n'
  run_export "$text" "$output"
  next_popup 60 "結果"
  local want="✅ CSV出力を完了しました！

総行数（合算）： $(grouped "$rows") 行
出力先　　　　： $output

$notes$credit"
  [ "$popup_text" = "$want" ] || fail "$case_name: popup text:"$'\n'"$popup_text"$'\n'"expected:"$'\n'"$want"
  cmp -s "$output" "$tmp/expected.csv" || fail "$case_name: CSV differs from tallyfold-cli's"
  wait_for 10 grep -qxF -- "$output" "$tmp/opened.txt" || fail "$case_name: the CSV file was not opened"
}

# expect_error NAME BOX_TEXT OUTPUT PATH REASON: the error popup whose
# description names PATH in Japanese words and ends in the system's REASON.
expect_error() {
  case_name=$1; local text=$2 output=$3 path=$4 reason=$5
  run_export "$text" "$output"
  next_popup 60 "エラー"
  local head="エラーが発生しました："$'\n'
  local rest=${popup_text#"$head"}
  [ "$rest" != "$popup_text" ] || fail "$case_name: popup text: $popup_text"
  [[ $rest == *"\"$path\" "*"：$reason" ]] ||
    fail "$case_name: popup text:"$'\n'"$popup_text"$'\n'"expected the path $path and the reason $reason"
}

# expect_message NAME BOX_TEXT OUTPUT TEXT: an error popup with exactly TEXT.
expect_message() {
  case_name=$1; local text=$2 output=$3 want=$4
  run_export "$text" "$output"
  next_popup 20 "エラー"
  [ "$popup_text" = "$want" ] || fail "$case_name: popup text: $popup_text"
}

keep=$out/keep.csv
reset_keep() { printf 'GOOD' > "$keep"; chmod 666 "$keep"; }
check_keep() { [ "$(cat "$keep")" = GOOD ] || fail "$case_name: the good file at $keep was changed"; }

keys ctrl+Tab Tab  # from the report box to the output input
start=$(date +%s)

# 1. Reports that cannot be read, listed after a good one: the error names
#    the path and the reason, and the file at the output stays as it was.
reset_keep
expect_message "folder as report" "$good"$'\n'"$in/folder" "$keep" \
  "エラーが発生しました："$'\n'"\"$in/folder\" はフォルダーです。ファイルを指定してください。"
check_keep
if [ "$can_deny" = yes ]; then
  expect_error "unreadable report" "$good"$'\n'"$in/locked.htm" "$keep" "$in/locked.htm" "Permission denied"
  check_keep
fi

# 2. Hostile contents give the command line's result.
for name in empty binary nested spans nul invalid-utf8 utf16 utf16be latin1-c1 unclosed-rows; do
  expect_ok "$name report" "$in/$name.htm" "$out/$name.csv" "$in/$name.htm"
done

# 3. Outputs that cannot be written. The CSV writer creates no folder.
expect_error "missing folder" "$good" "$tmp/no/such/out.csv" "$tmp/no/such/out.csv" "No such file or directory"
[ ! -e "$tmp/no" ] || fail "$case_name: a folder was created"
if [ "$can_deny" = yes ]; then
  expect_error "read-only folder" "$good" "$tmp/readonly/out.csv" "$tmp/readonly/out.csv" "Permission denied"
  [ -z "$(ls -A "$tmp/readonly")" ] || fail "$case_name: something was written"
fi
# "/dev/full" typed as it is would become /dev/full.csv by the suffix rule.
expect_error "full device" "$good" "$tmp/full.csv" "$tmp/full.csv" "通常のファイルではありません"
expect_message "output is a folder" "$good" "$tmp/outdir.csv" \
  "エラーが発生しました："$'\n'"\"$tmp/outdir.csv\" はフォルダーです。ファイルを指定してください。"
[ -z "$(ls -A "$tmp/outdir.csv")" ] || fail "$case_name: something was written into the folder"
expect_error "output is a FIFO" "$good" "$tmp/fifo-out.csv" "$tmp/fifo-out.csv" "通常のファイルではありません"

# 3b. Inputs that are not files answer at once (a FIFO used to freeze the
#     window), and an output that is one of the reports is refused.
reset_keep
expect_error "FIFO as report" "$good"$'\n'"$in/fifo.htm" "$keep" "$in/fifo.htm" "通常のファイルではありません"
check_keep
expect_error "endless device as report" "/dev/zero" "$keep" "/dev/zero" "通常のファイルではありません"
check_keep
cp "$good_src" "$out/same.csv"
chmod 666 "$out/same.csv"
expect_error "output is a report" "$good"$'\n'"$out/same.csv" "$out/same.csv" "$out/same.csv" \
  "レポート \"$out/same.csv\" と同じファイルです"
cmp -s "$out/same.csv" "$good_src" || fail "$case_name: the report was changed"

# 3c. A full disk: a small tmpfs holding a good CSV file (needs root to
#     mount; skipped otherwise). The failed export leaves the old file byte
#     for byte and no temporary file.
if [ "$(id -u)" = 0 ] && mkdir -p "$tmp/disk" && mount -t tmpfs -o size=200k tallyfold-gui-test "$tmp/disk" 2>/dev/null; then
  chmod 777 "$tmp/disk"
  head -c 50000 /dev/urandom > "$tmp/disk/keep.csv"
  cp "$tmp/disk/keep.csv" "$tmp/keep-copy"
  chmod 666 "$tmp/disk/keep.csv"
  expect_error "full disk" "$in/many-rows.htm" "$tmp/disk/keep.csv" "$tmp/disk/keep.csv" "No space left on device"
  cmp -s "$tmp/disk/keep.csv" "$tmp/keep-copy" || fail "$case_name: the old file was changed"
  [ "$(ls -A "$tmp/disk")" = keep.csv ] || fail "$case_name: left behind: $(ls -A "$tmp/disk")"
  umount -l "$tmp/disk"
else
  echo "gui_bad_input: cannot mount a small tmpfs here (needs root); skipping the full-disk case"
fi

# 4. Paths with any characters reach the engine as text, reports and outputs
#    alike (a path wrapped in double quotes, as a file manager copies it,
#    loses them).
for r in "${name_reports[@]}"; do
  expect_ok "report $r" "$r" "${r%.htm}.csv" "$r"
done
expect_ok "quoted report" "\"${name_reports[0]}\"" "$names/quoted.csv" "${name_reports[0]}"
expect_ok "output with semicolon, comma, bar" "$good" "$names/semi;colon, bar|.csv" "$good"
expect_ok "output in an odd folder" "$good" "$odd_output" "$good"
pwned=$(find "$tmp" /tmp -maxdepth 1 -name 'pwned*' 2>/dev/null)
[ -z "$(find "$tmp" -name '.tallyfold-*.tmp' 2>/dev/null)" ] || fail "temporary files left behind"
[ -z "$pwned" ] || fail "a path was run: $pwned"

# 5. A line that names an existing report whole keeps its semicolon; any
#    other line is cut there, and the pieces are dropped unless they happen
#    to name something.
expect_ok "report path with semicolon" "$names/semi;colon.htm" "$out/semi.csv" "$names/semi;colon.htm"
expect_ok "report path that is also two pieces" "$cut_report" "$out/whole.csv" "$cut_report"
reset_keep
expect_message "report path cut into missing pieces" "$names/semi;colon.htm;x" "$keep" "レポートHTMLを指定してください（複数可）"
check_keep
expect_ok "report path cut into an existing piece" "$tmp/cut;gone;$other" "$out/cut.csv" "$other"

# 6. Still usable: a plain export of two reports.
expect_ok "final export" "$good"$'\n'"$other" "$out/final.csv" "$good" "$other"

elapsed=$(( $(date +%s) - start ))
# "終了" (from the output input: save button, CSV出力, 合算レポート(R), Excel出力(E),
# レポート設定(S), 終了)
keys Tab Tab Tab Tab Tab Tab space
wait_for 10 bash -c "! kill -0 $app_pid" || fail "the program did not end on 終了"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
echo "gui_bad_input: passed, $popups_seen cases in $elapsed s"
