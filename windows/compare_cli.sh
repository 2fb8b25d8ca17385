#!/usr/bin/env bash
# Runs the Linux tallyfold-cli and tallyfold-cli.exe (under Wine: $WINE,
# $WINEPREFIX) on every real report and fails on any difference:
#   csv   of all reports together, and of two reports in a folder with a
#         Japanese name;
#   table of each report (standard output, byte for byte);
#   merge of each report: the page, whose line ends are CR LF on Windows by
#         design, against the Linux page with its bare LFs made CR LF; its
#         JSON summary with the Windows path separators made "/"; and of
#         all reports together, with the portfolio figures;
#   xlsx  of all reports together and in the Japanese folder: every cell of
#         the workbook, its type, value and format, as openpyxl reads them
#         (tests/xlsx_readback.py dump; the files themselves differ in the
#         time they were made).
# Exit statuses and standard error (its CR LF line ends on Windows taken as
# LF) must match as well.
# Usage: compare_cli.sh LINUX_CLI EXE_CLI FIXTURES_DIR WORK_DIR
set -euo pipefail
linux=$1 exe=$2 fixtures=$3 work=$4
# shellcheck source=wine_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
rm -rf "$work"
mkdir -p "$work"
reports=()
for f in "$fixtures"/*.htm "$fixtures"/*.html "$fixtures"/*.xlsx; do [ -f "$f" ] && reports+=("$f"); done
[ ${#reports[@]} -gt 0 ] || { echo "compare_cli: no reports in $fixtures" >&2; exit 1; }
failures=0

# Runs NAME ARGS... with both programs: outputs in $work/{linux,windows}/NAME.*
# The output file argument "@OUT@" becomes each side's own file.
both() {
  local name=$1; shift
  local side status
  for side in linux windows; do
    mkdir -p "$work/$side"
    local args=() out="$work/$side/$name.file"
    for a in "$@"; do [ "$a" = @OUT@ ] && args+=("$out") || args+=("$a"); done
    status=0
    if [ $side = linux ]; then
      "$linux" "${args[@]}" > "$work/$side/$name.out" 2> "$work/$side/$name.err" || status=$?
    else
      wine_run "$work/$side/$name.out" "$work/$side/$name.err" "$exe" "${args[@]}" || status=$?
    fi
    echo "$status" > "$work/$side/$name.status"
    # Paths in the messages are each side's own output file: make them alike.
    sed -i "s#$work/$side/#OUTDIR/#g" "$work/$side/$name.out" "$work/$side/$name.err"
    # Messages on standard error end in CR LF on Windows (text mode); the
    # merge summary and merge's "no trades found" lines name the reports in
    # the platform's path form.
    if [ $side = windows ]; then
      sed -i 's/\r$//' "$work/$side/$name.err"
      if [ "$1" = merge ] || [ "$1" = xlsx ]; then
        sed -i 's#\\\\#/#g' "$work/$side/$name.out"
        sed -i '/^no trades found in /s#\\#/#g' "$work/$side/$name.err"
      fi
    fi
  done
}

differs() {  # NAME WHAT: report a difference
  echo "compare_cli: $1: $2 differs (see $work/linux/$1.* and $work/windows/$1.*)" >&2
  failures=$((failures + 1))
}

compare() {  # NAME [crlf]: compare what both sides left
  local name=$1 mode=${2:-}
  cmp -s "$work/linux/$name.status" "$work/windows/$name.status" || differs "$name" "exit status"
  cmp -s "$work/linux/$name.out" "$work/windows/$name.out" || differs "$name" "standard output"
  cmp -s "$work/linux/$name.err" "$work/windows/$name.err" || differs "$name" "standard error"
  local l="$work/linux/$name.file" w="$work/windows/$name.file"
  if [ -e "$l" ] || [ -e "$w" ]; then
    if [ "$mode" = workbook ]; then
      local f readable=1
      for f in "$l" "$w"; do
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../tests/xlsx_readback.py" dump "$f" > "$f.cells" 2>&1 ||
          readable=
      done
      if [ -z "$readable" ]; then
        differs "$name" "workbook (openpyxl cannot read it, see its .cells)"
      else
        cmp -s "$l.cells" "$w.cells" || differs "$name" "workbook's cells"
      fi
    elif [ "$mode" = crlf ]; then
      # Every LF of the Linux page not already after a CR becomes CR LF.
      perl -0777 -pe 's/(?<!\r)\n/\r\n/g' "$l" | cmp -s - "$w" || differs "$name" "page"
    else
      cmp -s "$l" "$w" || differs "$name" "output file"
    fi
  fi
}

both csv-all csv -o @OUT@ "${reports[@]}"
compare csv-all
[ "$(cat "$work/linux/csv-all.status")" = 0 ] || { echo "compare_cli: the Linux csv of all reports failed" >&2; exit 1; }

japanese="$work/日本語のフォルダ"
mkdir -p "$japanese"
cp "${reports[0]}" "$japanese/レポート1.htm"
cp "${reports[${#reports[@]}-1]}" "$japanese/レポート2.htm"
both csv-japanese csv -o @OUT@ "$japanese/レポート1.htm" "$japanese/レポート2.htm"
compare csv-japanese
both xlsx-all xlsx -o @OUT@ "${reports[@]}"
compare xlsx-all workbook
both xlsx-japanese xlsx -o @OUT@ "$japanese/レポート1.htm" "$japanese/レポート2.htm"
compare xlsx-japanese workbook

i=0
for r in "${reports[@]}"; do
  i=$((i + 1))
  both "table-$i" table "$r"
  compare "table-$i"
  both "merge-$i" merge -o @OUT@ "$r"
  compare "merge-$i" crlf
done

# Every report merged together, stated in one currency, on the built-in page:
# the portfolio figures of a group of many reports (correlation, ratios,
# both Monte Carlo tables over every core, positions at once) and their page.
both merge-all merge --standalone --currency JPY --runs 2000 --skip 0.1 -o @OUT@ "${reports[@]}"
compare merge-all crlf

if [ $failures -gt 0 ]; then
  echo "compare_cli: $failures difference(s) over ${#reports[@]} reports" >&2
  exit 1
fi
echo "compare_cli: ${#reports[@]} reports, csv, table, merge and xlsx identical" >&2
