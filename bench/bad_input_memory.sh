#!/usr/bin/env bash
# Peak memory and wall time of `tallyfold-cli table` and `merge` on every
# hostile page of the bad-input matrix (tests/bad_input_test.cc), on the
# synthetic statements and on one synthetic statement of about 196 MB. Each
# run must stay within 25 times its page plus 100 MB (a page the table reader
# refuses by its limits counts as answered), and the 200 MB page of
# twenty million cells in one row must be answered within 10 s. One run per
# measurement: the pages are large, and the targets are far from the figures.
#
# Usage (bench/run calls it): BENCH_DIR=... CLI=... MAKE_STATEMENTS=... \
#   P2_DIR=... bash bench/bad_input_memory.sh
set -euo pipefail
scratch=${BENCH_DIR:-/tmp/tallyfold-bench}
cli=${CLI:?} make_statements=${MAKE_STATEMENTS:?} p2=${P2_DIR:?}
dir=$scratch/bad
mkdir -p "$dir"

# --- inputs (written once) ------------------------------------------------------
if [ ! -f "$dir/.done" ]; then
  export STATEMENT='<html><body><table><tr><td>Ticket</td><td>Open Time</td><td>Type</td><td>Size</td><td>Item</td><td>Price</td><td>S / L</td><td>T / P</td><td>Close Time</td><td>Price</td><td>Commission</td><td>Taxes</td><td>Swap</td><td>Profit</td></tr><tr><td>1</td><td>2020.01.02 03:04:05</td><td>buy</td><td>0.10</td><td>eurusd</td><td>1.1</td><td>0</td><td>0</td><td>2020.01.03 03:04:05</td><td>1.2</td><td>0</td><td>0</td><td>0</td><td>1 000</td></tr></table></body></html>'
  : > "$dir/empty.htm"
  perl -e 'my $x = 12345; for (1 .. 200000) { $x = ($x * 1103515245 + 12345) % 4294967296; print chr($x >> 24) }' > "$dir/binary.htm"
  perl -e 'print "<div>" x 100000, $ENV{STATEMENT}' > "$dir/nested-divs.htm"
  perl -e 'print "<table><tr><td>" x 33000' > "$dir/nested-tables.htm"
  perl -e 'print "<table><tr><td colspan=2000000000 rowspan=2000000000>Ticket</td><td>Profit</td></tr>",
                 "<tr><td rowspan=2000000000>1</td><td colspan=2000000000>2</td></tr></table>"' > "$dir/huge-spans.htm"
  perl -e 'my $s = $ENV{STATEMENT}; substr($s, 300, 0) = "\0"; print $s' > "$dir/nul.htm"
  perl -e 'print map { $_ . "\xc3\x28\xe3\x81\xff" } split //, $ENV{STATEMENT}' > "$dir/invalid-utf8.htm"
  perl -e 'print "\xff\xfe", map { $_ . "\0" } split //, $ENV{STATEMENT}' > "$dir/utf16.htm"
  perl -e 'my $chunk = "<tr " x 262144; print $chunk for 1 .. 200' > "$dir/unclosed-rows-200mb.htm"
  perl -e 'print "<html><body><table><tr>"; my $chunk = "<td>x</td>" x 100000; print $chunk for 1 .. 200;
           print "</tr></table></body></html>"' > "$dir/one-row-200mb.htm"
  "$make_statements" "$dir" 1 406000
  mv "$dir/statement_00.htm" "$dir/statement-196mb.htm"
  touch "$dir/.done"
fi

# --- measuring ----------------------------------------------------------------------
pages=("$dir"/*.htm "$p2"/statement_*.htm)
status=0
echo
echo "Bad input and large pages: peak memory and wall time, one run each"
echo
echo "| page                     |   size MB | command | wall s  | peak MB | limit MB | result |"
echo "|--------------------------|-----------|---------|---------|---------|----------|--------|"
for page in "${pages[@]}"; do
  bytes=$(stat -c %s "$page")
  limit_kb=$(( (25 * bytes) / 1024 + 100 * 1024 ))
  for command in table merge; do
    if [ $command = table ]; then args=(table "$page"); else args=(merge -o "$dir/out.html" "$page"); fi
    t0=${EPOCHREALTIME//[!0-9]/}
    # A page over the table reader's limits is refused by name: an answer,
    # measured like the others. Any other failure stops the run.
    result=ok
    if ! /usr/bin/time -f "%M" -o "$dir/time.txt" "$cli" "${args[@]}" >/dev/null 2>"$dir/stderr.txt"; then
      if grep -q "the table reader's limit" "$dir/stderr.txt"; then
        result=refused
      else
        echo "bench: $command $page failed:" >&2; cat "$dir/stderr.txt" >&2; exit 1
      fi
    fi
    t1=${EPOCHREALTIME//[!0-9]/}
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) / 1e6 }')
    peak_kb=$(tail -n 1 "$dir/time.txt")
    [ "$peak_kb" -le "$limit_kb" ] || result=MEMORY
    case $page in
      *one-row-200mb.htm) awk -v w="$wall" 'BEGIN { exit !(w <= 10) }' || result=TIME ;;
    esac
    [ $result = ok ] || [ $result = refused ] || status=1
    printf '| %-24s | %9.1f | %-7s | %7s | %7d | %8d | %-6s |\n' "$(basename "$page")" \
      "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" "$command" "$wall" $(( peak_kb / 1024 )) \
      $(( limit_kb / 1024 )) "$result"
  done
done
echo
if [ $status = 0 ]; then
  echo "every run within its limit (25 x the page + 100 MB; the one-row page within 10 s as well)"
else
  echo "SOME RUNS OVER THEIR LIMIT (25 x the page + 100 MB; the one-row page within 10 s as well)"
fi
