#!/usr/bin/env bash
# The standalone pages where traders read them: in a real browser. Writes the
# pages of small hostile reports (texts that try to run a script, change the
# title, add an element, set a global or load something, in every field that
# reaches a page, the file's name included; on the built-in page and placed
# into each kind's own page) and of the real reports (each alone, and all of
# them merged, on the built-in page), loads each in headless Chromium
# (page_browser.py) and fails when a script of a page is compiled, a page
# asks for anything outside itself, or the document read back holds what a
# text tried to add.
#
# Usage: page_browser.sh TALLYFOLD_CLI MT4_FIXTURES_DIR
# Chromium is the one $TALLYFOLD_CHROMIUM names, else the one on PATH; with
# TALLYFOLD_KEEP_PAGES set the written pages stay (they always do on a failure).
# Exit 77 (skipped) without Chromium, Python 3 or the real reports; under CI
# these are failures (gui_skip.sh). A copy of one page with live markup put
# into it (slipped-...) shows that the page's own policy keeps it inert.
set -euo pipefail

cli=$1 mt4=$2 mt5=$2/../mt5
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=gui_skip.sh
source "$here/gui_skip.sh"
chromium=${TALLYFOLD_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  skip_or_fail page_browser "no Chromium: none on PATH, nor TALLYFOLD_CHROMIUM (scripts/setup installs it)"
fi
command -v python3 >/dev/null || skip_or_fail page_browser "python3 is not installed (scripts/setup installs it)"
if [ ! -d "$mt4" ] || [ ! -d "$mt5" ]; then
  skip_or_fail page_browser "the real reports are missing: $mt4, $mt5"
fi

tmp=$(mktemp -d /tmp/tallyfold-browser-XXXXXX)
keep=${TALLYFOLD_KEEP_PAGES:-}
trap '[ -n "$keep" ] || rm -rf "$tmp"' EXIT
mkdir -p "$tmp/reports" "$tmp/pages"

# The hostile texts, each aimed at another context of the page.
hostile=(
  "<script>document.title='INJECTED'</script>"
  "<img src=x onerror=\"document.title='INJECTED'\">"
  "\"><b id=\"tf-injected\">x</b>"
  "'><svg onload=\"window.tfInjected=1\">"
  "</text></svg><script>window.tfInjected=2</script>"
  "<link rel=stylesheet href=\"http://tf.invalid/x.css\">"
  "<style>@import url(http://tf.invalid/y.css);</style>"
)
n=${#hostile[@]}

# A text as a report writes it: the markup characters as references ("&" in
# a replacement is taken literally, as before bash 5.2).
shopt -u patsub_replacement 2>/dev/null || true
esc() {
  local s=${1//&/&amp;}
  s=${s//</&lt;} s=${s//>/&gt;} s=${s//\"/&quot;}
  printf '%s' "${s//\'/&#39;}"
}

# An MT5 tester report as the terminal writes it (UTF-16LE with a BOM, CR LF):
# CURRENCY EXPERT SYMBOL PERIOD COMPANY DEAL_SYMBOL COMMENT, texts unescaped.
mt5_tester() {
  local out=$1 currency expert symbol period company deal comment
  currency=$(esc "$2") expert=$(esc "$3") symbol=$(esc "$4") period=$(esc "$5") company=$(esc "$6")
  deal=$(esc "$7") comment=$(esc "$8")
  setting() {
    printf '<tr align="right"><td nowrap colspan="3">%s</td><td nowrap colspan="10" align="left"><b>%s</b></td></tr>\n' \
      "$1" "$2"
  }
  {
    printf '<html><head><title>Strategy Tester Report</title></head><body><div align="center">\n'
    printf '<table cellspacing="1" cellpadding="3" border="0">\n'
    printf '<tr align="center"><td colspan="13"><div><b>Strategy Tester Report</b></div></td></tr>\n'
    printf '<tr align="center"><td colspan="13"><div><b>Settings</b></div></td></tr>\n'
    setting Expert: "$expert"
    setting Symbol: "$symbol"
    setting Period: "$period"
    setting Company: "$company"
    setting Currency: "$currency"
    setting "Initial Deposit:" "1 000.00"
    setting Leverage: "1:100"
    printf '<tr align="center"><th colspan="13"><div><b>Deals</b></div></th></tr>\n<tr align="center">'
    for label in Time Deal Symbol Type Direction Volume Price Order Commission Swap Profit Balance Comment; do
      printf '<td nowrap><b>%s</b></td>' "$label"
    done
    printf '</tr>\n'
    printf '<tr align=right><td>2024.01.01 00:00:00</td><td>1</td><td></td><td>balance</td><td></td><td></td><td></td><td></td><td>0.00</td><td>0.00</td><td>1 000.00</td><td>1 000.00</td><td></td></tr>\n'
    printf '<tr align=right><td>2024.01.08 04:30:00</td><td>2</td><td>%s</td><td>sell</td><td>in</td><td>0.10</td><td>2042.46</td><td>2</td><td>0.00</td><td>0.00</td><td>0.00</td><td>1 000.00</td><td>%s</td></tr>\n' "$deal" "$comment"
    printf '<tr align=right><td>2024.01.08 05:02:38</td><td>3</td><td>%s</td><td>buy</td><td>out</td><td>0.10</td><td>2040.46</td><td>3</td><td>0.00</td><td>0.00</td><td>20.00</td><td>1 020.00</td><td>%s</td></tr>\n' "$deal" "$comment"
    printf '<tr align=right><td>2024.02.01 10:00:00</td><td>4</td><td>%s</td><td>buy</td><td>in</td><td>0.10</td><td>2050.00</td><td>4</td><td>0.00</td><td>0.00</td><td>0.00</td><td>1 020.00</td><td>%s</td></tr>\n' "$deal" "$comment"
    printf '<tr align=right><td>2024.02.02 10:00:00</td><td>5</td><td>%s</td><td>sell</td><td>out</td><td>0.10</td><td>2045.00</td><td>5</td><td>0.00</td><td>0.00</td><td>-50.00</td><td>970.00</td><td>%s</td></tr>\n' "$deal" "$comment"
    printf '<tr align="right"><td nowrap colspan="8"></td><td nowrap><b>0.00</b></td><td nowrap><b>0.00</b></td><td nowrap><b>-30.00</b></td><td nowrap><b>970.00</b></td><td nowrap></td></tr>\n'
    printf '</table></div></body></html>\n'
  } | sed 's/$/\r/' | { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } > "$out"
}

# An MT4 tester report: EXPERT (in its title) SYMBOL PERIOD (its code).
mt4_tester() {
  local expert symbol period
  expert=$(esc "$2") symbol=$(esc "$3") period=$(esc "$4")
  cat > "$1" <<EOF
<html><head><title>Strategy Tester: $expert</title></head><body>
<table>
<tr><td colspan=2>Symbol</td><td colspan=4>$symbol (Euro vs US Dollar)</td></tr>
<tr><td colspan=2>Period</td><td colspan=4>Daily ($period)</td></tr>
</table>
<table>
<tr><td>#</td><td>Time</td><td>Type</td><td>Order</td><td>Size</td><td>Price</td><td>S / L</td><td>T / P</td><td>Profit</td><td>Balance</td></tr>
<tr><td>1</td><td>2020.01.02 10:00</td><td>buy</td><td>1</td><td>0.10</td><td>1.12000</td><td>0.00000</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>2</td><td>2020.01.03 10:00</td><td>close</td><td>1</td><td>0.10</td><td>1.12250</td><td>0.00000</td><td>0.00000</td><td>25.00</td><td>10025.00</td></tr>
</table></body></html>
EOF
}

# An MT4 statement: NAME (the account's) SYMBOL COMMENT (in the tickets'
# titles) TICKET (the second trade's).
statement() {
  local name symbol comment ticket
  name=$(esc "$2") symbol=$(esc "$3") comment=$(esc "$4") ticket=$(esc "$5")
  cat > "$1" <<EOF
<html><head><title>Statement: 8000005 - $name</title></head><body><div align=center>
<table cellspacing=1 cellpadding=3 border=0>
<tr align=left><td colspan=2><b>Account: 8000005</b></td><td colspan=6><b>Name: $name</b></td><td colspan=2><b>Currency: USD</b></td><td colspan=4 align=right><b>2024 March 20</b></td></tr>
<tr align=left><td colspan=13><b>Closed Transactions:</b></td></tr>
<tr align=center bgcolor="#C0C0C0"><td>Ticket</td><td nowrap>Open Time</td><td>Type</td><td>Size</td><td>Item</td><td>Price</td><td>S / L</td><td>T / P</td><td nowrap>Close Time</td><td>Price</td><td>Commission</td><td>Taxes</td><td>Swap</td><td>Profit</td></tr>
<tr align=right><td title="$comment">101</td><td class=msdate nowrap>2024.03.12 10:00:00</td><td>buy</td><td class=mspt>0.10</td><td>$symbol</td><td>1.10000</td><td>0.00000</td><td>0.00000</td><td class=msdate nowrap>2024.03.12 11:00:00</td><td>1.10100</td><td class=mspt>0.00</td><td class=mspt>0.00</td><td class=mspt>0.00</td><td class=mspt>10.00</td></tr>
<tr align=right><td title="$comment">$ticket</td><td class=msdate nowrap>2024.03.13 10:00:00</td><td>sell</td><td class=mspt>0.10</td><td>$symbol</td><td>1.10000</td><td>0.00000</td><td>0.00000</td><td class=msdate nowrap>2024.03.13 12:00:00</td><td>1.10100</td><td class=mspt>0.00</td><td class=mspt>0.00</td><td class=mspt>0.00</td><td class=mspt>-4.00</td></tr>
<tr align=right><td colspan=12 align=left>Closed P/L:</td><td colspan=2 class=mspt>6.00</td></tr>
</table></div></body></html>
EOF
}

r=$tmp/reports
# Every text as an MT5 tester's currency (the chart's unit), the others in
# its other fields.
for ((i = 0; i < n; i++)); do
  mt5_tester "$r/mt5_$i.html" "${hostile[i]}" "${hostile[(i + 1) % n]}" "${hostile[(i + 2) % n]}" \
    "${hostile[(i + 3) % n]}" "${hostile[(i + 4) % n]}" "${hostile[(i + 5) % n]}" "${hostile[(i + 6) % n]}"
done
mt4_tester "$r/mt4_tester.htm" "${hostile[1]}" "${hostile[0]}" "${hostile[2]}"
statement "$r/statement.htm" "${hostile[1]}" "${hostile[2]}" "${hostile[3]}" "${hostile[4]}"
# A file name that is markup (no "/" in a name).
named="$r/<img src=x onerror=document.title=1><b id=tf-injected>.htm"
statement "$named" "x" "EURUSD" "" 102

pages=()
# page NAME [--standalone] REPORT...: the merged report of the reports, on
# the built-in page or placed into the first report's own page.
page() {
  local out=$tmp/pages/$1.html
  shift
  "$cli" merge -o "$out" "$@" > "$tmp/merge.json" 2> "$tmp/merge.err" || {
    echo "page_browser: FAIL: merge of $* failed: $(cat "$tmp/merge.err")"
    exit 1
  }
  pages+=("$out")
}
for ((i = 0; i < n; i++)); do page "hostile-mt5-$i" --standalone "$r/mt5_$i.html"; done
page hostile-mt4-tester --standalone "$r/mt4_tester.htm"
page hostile-statement --standalone "$r/statement.htm"
page hostile-file-name --standalone "$named"
page hostile-all --standalone "$r"/*
# The small reports hold nothing that loads or runs, so the pages they are
# the base of hold nothing either. (The real reports link their terminal's
# help page and show the tester's chart picture.)
for first in "$r/mt5_0.html" "$r/mt4_tester.htm" "$r/statement.htm"; do
  rest=()
  for report in "$r"/*; do [ "$report" = "$first" ] || rest+=("$report"); done
  page "placed-$(basename "$first")" "$first" "${rest[@]}"
done
real=()
for f in "$mt4"/*.htm "$mt4"/*.html "$mt5"/*.html "$mt5"/*.xlsx; do
  [ -e "$f" ] || continue
  real+=("$f")
  page "real-$(basename "$f")" --standalone "$f"
done
[ ${#real[@]} -gt 0 ] || { echo "page_browser: FAIL: no real reports in $mt4 and $mt5"; exit 1; }
page real-all --standalone "${real[@]}"
# The built-in page's own policy, should a text ever slip through unescaped:
# the same page with live markup put into its body runs and fetches nothing.
slip="<script>document.title='INJECTED'</script><img src=\"http://tf.invalid/z.png\" onerror=\"window.tfInjected=1\">"
slip+="<svg onload=\"window.tfInjected=2\"></svg><link rel=stylesheet href=\"http://tf.invalid/w.css\">"
sed "s#</body>#${slip//&/\\&}</body>#" "$tmp/pages/real-all.html" > "$tmp/pages/slipped-real-all.html"
grep -qF "tf.invalid/z.png" "$tmp/pages/slipped-real-all.html" || { echo "page_browser: FAIL: the slipped page was not written"; exit 1; }
pages+=("$tmp/pages/slipped-real-all.html")

if ! python3 "$here/page_browser.py" "$chromium" "${pages[@]}"; then
  keep=1
  echo "page_browser: FAIL (the pages are kept in $tmp/pages)"
  exit 1
fi
echo "page_browser: passed (${#pages[@]} pages)"
