#!/usr/bin/env bash
# MT5 pages of shapes that would show a stage growing faster than its
# input, each at n and 2n, written into folder $1:
#   mt5_amps_N.html        a deal's comment cell of N MB of "&"
#   mt5_open_close_N.html  N opening deals, then N closing deals of one symbol
#   mt5_positions_N.html   a history of N positions closed at one time, and
#                          N closing deals whose openings lie before it
set -euo pipefail
dir=$1
mkdir -p "$dir"
head='<html><body><table>'
labels='<tr><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td><td>Price</td><td>Order</td><td>Commission</td><td>Swap</td><td>Profit</td><td>Balance</td><td>Comment</td></tr>'
deposit='<tr><td>2020.01.01 00:00:00</td><td>1</td><td></td><td>balance</td><td></td><td></td><td></td><td></td><td>0</td><td>0</td><td>10000</td><td>10000</td><td></td></tr>'
for mb in 1 2; do
  f=$dir/mt5_amps_$mb.html
  [ -f "$f" ] && continue
  { echo "$head$labels$deposit"
    printf '<tr><td>2020.01.01 00:00:01</td><td>2</td><td>EURUSD</td><td>buy</td><td>in</td><td>1</td><td>1.1</td><td>2</td><td>0</td><td>0</td><td>0</td><td>10000</td><td>'
    head -c $(( mb * 1024 * 1024 )) /dev/zero | tr '\0' '&'
    echo '</td></tr>'
    echo '<tr><td>2020.01.01 00:00:02</td><td>3</td><td>EURUSD</td><td>sell</td><td>out</td><td>1</td><td>1.2</td><td>3</td><td>0</td><td>0</td><td>10</td><td>10010</td><td></td></tr>'
    echo '</table></body></html>'; } > "$f.tmp"
  mv "$f.tmp" "$f"
done
for n in 40000 80000; do
  f=$dir/mt5_open_close_$n.html
  [ -f "$f" ] || {
    awk -v n="$n" -v head="$head$labels$deposit" 'BEGIN {
      print head
      for (i = 1; i <= n; i++)
        printf "<tr><td>2020.01.01 00:00:01</td><td>%d</td><td>EURUSD</td><td>buy</td><td>in</td><td>0.01</td><td>1.1</td><td>%d</td><td>0</td><td>0</td><td>0</td><td>10000</td><td></td></tr>\n", i + 1, i + 1
      for (i = 1; i <= n; i++)
        printf "<tr><td>2020.01.02 00:00:01</td><td>%d</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.01</td><td>1.2</td><td>%d</td><td>0</td><td>0</td><td>1</td><td>%d</td><td></td></tr>\n", n + i + 1, n + i + 1, 10000 + i
      print "</table></body></html>" }' > "$f.tmp"
    mv "$f.tmp" "$f"
  }
  f=$dir/mt5_positions_$n.html
  [ -f "$f" ] || {
    awk -v n="$n" -v labels="$labels" 'BEGIN {
      print "<html><body><table><tr><td>Account:</td><td>70312345 (EUR, Demo-Server, demo, Hedge)</td></tr>"
      print "<tr><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Time</td><td>Price</td><td>Commission</td><td>Swap</td><td>Profit</td></tr>"
      for (i = 1; i <= n; i++)
        printf "<tr><td>2019.12.31 00:00:00</td><td>%d</td><td>EURUSD</td><td>buy</td><td>0.01</td><td>1.1</td><td></td><td></td><td>2020.01.02 00:00:00</td><td>1.2</td><td>0</td><td>0</td><td>1</td></tr>\n", i
      print labels
      for (i = 1; i <= n; i++)
        printf "<tr><td>2020.01.02 00:00:00</td><td>%d</td><td>EURUSD</td><td>sell</td><td>out</td><td>0.01</td><td>1.2</td><td>%d</td><td>0</td><td>0</td><td>1</td><td>%d</td><td></td></tr>\n", i, i, 10000 + i
      print "</table></body></html>" }' > "$f.tmp"
    mv "$f.tmp" "$f"
  }
done
