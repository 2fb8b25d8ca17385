#!/usr/bin/env bash
# The Excel workbook read back by an independent reader (openpyxl, through
# xlsx_readback.py) and opened by LibreOffice Calc:
#  1. the real reports together (statements, testers, MT5 history and
#     tester): every cell of 取引, 明細 and 統計 against the merge's JSON and
#     the CSV export (types, values, formats, each currency's 純損益), the
#     heading rows frozen and filtered; LibreOffice Calc opens the workbook
#     and converts it (the test fails if it can't);
#  2. a statement whose symbols and file names start with "=", "+", "-" and
#     "@": every such text is a text cell;
#  3. a synthetic statement of more trades than a sheet holds: 取引 and 明細
#     go on in 「取引 (2)」 and 「明細 (2)」, within 25 times the report's size
#     + 100 MB of memory.
#
# Usage: xlsx_readback_test.sh TALLYFOLD_CLI MT4_FIXTURES_DIR
# With TALLYFOLD_KEEP_BOOKS set the workbooks stay (they always do on a
# failure). Exit 77 (skipped) without /usr/bin/python3 and openpyxl,
# LibreOffice or the real reports; under CI these are failures.
set -euo pipefail

cli=$1 mt4=$2 mt5=$2/../mt5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=gui_skip.sh
source "$here/gui_skip.sh"
python=/usr/bin/python3
[ -x "$python" ] && "$python" -c 'import openpyxl' 2>/dev/null ||
  skip_or_fail xlsx_readback "no openpyxl for /usr/bin/python3 (scripts/setup installs python3-openpyxl)"
soffice=$(command -v soffice || command -v libreoffice || true)
[ -n "$soffice" ] || skip_or_fail xlsx_readback "no LibreOffice (scripts/setup installs libreoffice-calc-nogui)"
[ -x /usr/bin/time ] || skip_or_fail xlsx_readback "no /usr/bin/time (scripts/setup installs time)"
if [ ! -d "$mt4" ] || [ ! -d "$mt5" ]; then
  skip_or_fail xlsx_readback "the real reports are missing: $mt4, $mt5"
fi

tmp=$(mktemp -d /tmp/tallyfold-xlsx-XXXXXX)
keep=${TALLYFOLD_KEEP_BOOKS:-}
ok=
trap '[ -z "$ok" ] || [ -n "$keep" ] || rm -rf "$tmp"; [ -n "$ok" ] || echo "workbooks kept in $tmp"' EXIT
fail() {
  echo "xlsx_readback: FAILED: $*"
  exit 1
}

# 1. The real reports together.
reports=()
for f in "$mt4"/*.htm "$mt4"/*.html "$mt5"/*.htm "$mt5"/*.html "$mt5"/*.xlsx; do
  [ -f "$f" ] && reports+=("$f")
done
"$cli" xlsx -o "$tmp/all.xlsx" "${reports[@]}" >"$tmp/xlsx.json" 2>"$tmp/xlsx.err" || fail "xlsx: $(cat "$tmp/xlsx.err")"
"$cli" merge --standalone -o "$tmp/all.html" "${reports[@]}" >"$tmp/merge.json" 2>/dev/null || fail "merge"
"$cli" csv -o "$tmp/all.csv" "${reports[@]}" >/dev/null 2>&1 || fail "csv"
"$python" "$here/xlsx_readback.py" check "$tmp/all.xlsx" "$tmp/merge.json" "$tmp/all.csv" ||
  fail "the workbook of the real reports differs from the merge and the CSV"

# The report settings apply to 取引 and 統計 as to the merged report (明細
# stays the CSV's lines as read): three yen backtests stated as JPY, one at
# half its lots and on New York close, times shown in JST, a capital stated.
yen=("$mt4/tester_ja_cp932_usdjpy_h1_1046trades_b1296_rakuten.htm"
     "$mt4/tester_ja_cp932_usdjpy_m5_667trades_b1367_landfx_lf.htm"
     "$mt4/tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_lf.htm")
settings=(--currency JPY --scale "${yen[1]}=0.5" --zone "${yen[1]}=ny-close" --display-zone JST
          --capital 1000000 --runs 300 --seed 9)
"$cli" xlsx -o "$tmp/yen.xlsx" "${settings[@]}" "${yen[@]}" >/dev/null 2>"$tmp/xlsx.err" ||
  fail "xlsx with settings: $(cat "$tmp/xlsx.err")"
"$cli" merge --standalone -o "$tmp/yen.html" "${settings[@]}" "${yen[@]}" >"$tmp/yen.json" 2>/dev/null ||
  fail "merge with settings"
"$cli" csv -o "$tmp/yen.csv" "${yen[@]}" >/dev/null 2>&1 || fail "csv of the yen backtests"
"$python" "$here/xlsx_readback.py" check "$tmp/yen.xlsx" "$tmp/yen.json" "$tmp/yen.csv" ||
  fail "the workbook with report settings differs from the merge with them"

# LibreOffice opens it: a profile of its own, so that no running office
# and no earlier profile take part. Converted to CSV, its first sheet shows
# the headings and the times as the workbook formats them.
"$soffice" "-env:UserInstallation=file://$tmp/profile" --headless \
  --convert-to "csv:Text - txt - csv (StarCalc):44,34,76" --outdir "$tmp/calc" \
  "$tmp/all.xlsx" >"$tmp/soffice.log" 2>&1 || fail "LibreOffice failed: $(cat "$tmp/soffice.log")"
[ -s "$tmp/calc/all.csv" ] || fail "LibreOffice could not convert the workbook: $(cat "$tmp/soffice.log")"
head -1 "$tmp/calc/all.csv" | grep -q '^レポート,通貨,チケット,種類,数量,銘柄,建値日時' ||
  fail "LibreOffice shows other headings: $(head -1 "$tmp/calc/all.csv")"
sed -n 2p "$tmp/calc/all.csv" | grep -Eq ',[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},' ||
  fail "LibreOffice shows no date-time on 取引's first row: $(sed -n 2p "$tmp/calc/all.csv")"

# 2. Texts that start like formulas, in symbols and in the reports' names.
statement="$mt4/statement_en_detailed_small_16closed_cancelled.htm"
sed -e 's/<td>eurusd@<\/td>/<td>=1+1<\/td>/' -e 's/<td>wticash<\/td>/<td>@SUM(A1)<\/td>/' \
  "$statement" >"$tmp/=HYPERLINK(x).htm"
sed -e 's/<td>xauusd@<\/td>/<td>-x<\/td>/' -e 's/<td>wticash<\/td>/<td>+cmd<\/td>/' "$statement" >"$tmp/-cmd.htm"
"$cli" xlsx -o "$tmp/hostile.xlsx" "$tmp/=HYPERLINK(x).htm" "$tmp/-cmd.htm" >/dev/null 2>"$tmp/xlsx.err" ||
  fail "xlsx of the hostile statements: $(cat "$tmp/xlsx.err")"
"$python" "$here/xlsx_readback.py" texts "$tmp/hostile.xlsx" "=1+1" "+cmd" "@SUM(A1)" "-x" \
  "=HYPERLINK(x).htm" "-cmd.htm" || fail "a text that starts like a formula is not a text cell"

# 3. More trades than a sheet holds: two statements of the small one's
# layout, their rows marked up as the terminal marks them, each with half of
# 1,048,600 closed trades of its own (distinct tickets) in place of its
# first.
trades=524300
for part in 1 2; do
  "$python" - "$statement" "$tmp/large$part.htm" "$trades" "$part" <<'EOF'
import datetime, sys
source, out, n, part = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
page = open(source, encoding="latin-1").read()
anchor = "<td>Profit</td></tr>"
cut = page.index(anchor) + len(anchor)
start = datetime.datetime(2010 + 4 * part, 1, 1)
price = '<td style="mso-number-format:0\\.00;">'
with open(out, "w", encoding="latin-1") as f:
    f.write(page[:cut] + "\n")
    for i in range(n):
        t = start + datetime.timedelta(minutes=i)
        f.write(f'<tr align=right><td title="#{part} ">{part * 10**8 + i}</td><td class=msdate nowrap>'
                f'{t:%Y.%m.%d %H:%M:%S}</td><td>sell</td><td class=mspt>0.03</td><td>wticash</td>'
                f'{price}77.91</td>{price}77.76</td>{price}77.39</td><td class=msdate nowrap>'
                f'{t + datetime.timedelta(seconds=30):%Y.%m.%d %H:%M:%S}</td>{price}77.56</td>'
                f'<td class=mspt>0.00</td><td class=mspt>0.00</td><td class=mspt>0.00</td>'
                f'<td class=mspt>{(i % 200 - 100) / 10:.2f}</td></tr>\n')
    f.write(page[cut:])
EOF
done
/usr/bin/time -v "$cli" xlsx -o "$tmp/large.xlsx" "$tmp/large1.htm" "$tmp/large2.htm" >"$tmp/large.json" \
  2>"$tmp/large.time" || fail "xlsx of the large statements: $(cat "$tmp/large.time")"
"$python" "$here/xlsx_readback.py" continued "$tmp/large.xlsx" "$tmp/large.json" ||
  fail "the sheets did not go on past a sheet's rows"
size=$(($(stat -c %s "$tmp/large1.htm") + $(stat -c %s "$tmp/large2.htm")))
peak_kb=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$tmp/large.time")
limit_kb=$(((25 * size + 100 * 1024 * 1024) / 1024))
echo "large statements: $size bytes, peak $peak_kb kB (limit $limit_kb kB)"
[ "$peak_kb" -le "$limit_kb" ] || fail "the workbook of $size bytes of reports took $peak_kb kB, over $limit_kb kB"

ok=1
echo "xlsx_readback: passed"
