#!/usr/bin/env bash
# The MT5 readers against the MT4 tester reader, per byte, and their growth
# when the input doubles: `merge` and `csv` of the real MT5 HTML reports and
# of the MT5 workbook, each repeated until about $P5_MB MB (default 60) and
# twice that, beside `merge` of as many megabytes of the real MT4 tester
# reports. Prints one table; only the ratios mean something on a shared
# machine. Called by bench/run; runs alone with the same variables.
#   CLI (tallyfold-cli), BENCH_DIR (scratch), REPEAT (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${CLI:-build-release/cli/tallyfold-cli}
scratch=${BENCH_DIR:-/tmp/tallyfold-bench}
repeat=${REPEAT:-3}
p5_mb=${P5_MB:-60}
mt4=${FIXTURES:-../shared/fixtures/mt4}
mt5=${MT5_FIXTURES:-../shared/fixtures/mt5}
mkdir -p "$scratch/out"

copies() {  # folder, megabytes, files...
  local dir=$1 limit=$(( $2 * 1024 * 1024 )) total=0 n=0; shift 2
  [ -f "$dir/.done" ] && return
  rm -rf "$dir"; mkdir -p "$dir"
  while [ $total -lt $limit ]; do
    for f in "$@"; do
      n=$((n + 1))
      cp "$f" "$dir/$(printf '%05d' $n)_$(basename "$f")"
      total=$(( total + $(stat -c %s "$f") ))
      [ $total -ge $limit ] && break
    done
  done
  touch "$dir/.done"
}
copies "$scratch/p5" "$p5_mb" "$mt5"/*.html
copies "$scratch/p5x2" $(( p5_mb * 2 )) "$mt5"/*.html
copies "$scratch/p6" $(( p5_mb / 4 )) "$mt5"/*.xlsx
copies "$scratch/p6x2" $(( p5_mb / 2 )) "$mt5"/*.xlsx
copies "$scratch/p1_mt5" "$p5_mb" "$mt4"/tester_*.htm*

source bench/measure.sh
files() { find "$1" -maxdepth 1 -type f ! -name '.done' | sort; }
mb() { du -cb "$@" | tail -n 1 | awk '{ printf "%.1f", $1 / 1048576 }'; }
declare -A MB
# Each reader's n and 2n and the MT4 reference, in turns (bench/measure.sh).
for p in p1_mt5 p5 p5x2 p6 p6x2; do
  mapfile -t F < <(files "$scratch/$p")
  MB[$p]=$(mb "${F[@]}")
  declare -a "merge_$p=()" "csv_$p=()"
  declare -n merge_cmd="merge_$p" csv_cmd="csv_$p"
  merge_cmd=("$cli" merge -o "$scratch/out/$p.html" "${F[@]}")
  csv_cmd=("$cli" csv -o "$scratch/out/$p.csv" "${F[@]}")
  unset -n merge_cmd csv_cmd
done
measure_turns merge_p1_mt5 merge_p5 merge_p5x2 merge_p6 merge_p6x2
measure_turns csv_p1_mt5 csv_p5 csv_p5x2 csv_p6 csv_p6x2

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
per_mb() { awk -v w="$1" -v m="$2" 'BEGIN { printf "%.4f", w / m }'; }
row() {  # name, input, against (or -), note
  local pm; pm=$(per_mb "${WALL[$1]}" "${MB[$2]}")
  local r="-"
  [ "$3" != - ] && r=$(ratio "${WALL[$1]}" "${WALL[$3]}")
  printf '| %-16s | %6s | %8.3f | %8s | %-16s | %6s | %s |\n' "$1" "${MB[$2]}" "${WALL[$1]}" "$pm" "$3" "$r" "$4"
}
per_byte() {  # name, input, MT4 name, MT4 input, note
  local a b; a=$(per_mb "${WALL[$1]}" "${MB[$2]}"); b=$(per_mb "${WALL[$3]}" "${MB[$4]}")
  printf '| %-16s | %6s | %8.3f | %8s | %-16s | %6s | %s |\n' "$1" "${MB[$2]}" "${WALL[$1]}" "$a" "$3 per MB" "$(ratio "$a" "$b")" "$5"
}
echo
echo "MT5 readers: median of $repeat runs"
echo
echo "| measurement      | MB     | wall s   | s per MB | against          | x      | target |"
echo "|------------------|--------|----------|----------|------------------|--------|--------|"
row merge_p1_mt5 p1_mt5 - "MT4 tester reports: the reference"
per_byte merge_p5 p5 merge_p1_mt5 p1_mt5 "MT5 HTML, per byte: <= 1x the MT4 tester reader"
per_byte merge_p6 p6 merge_p1_mt5 p1_mt5 "MT5 workbooks, per byte: <= 1x the MT4 tester reader"
per_byte csv_p5 p5 csv_p1_mt5 p1_mt5 "MT5 HTML export, per byte, against the MT4 tester export"
row merge_p5x2 p5x2 merge_p5 "growth: <= 2x"
row csv_p5x2 p5x2 csv_p5 "growth: <= 2x"
row merge_p6x2 p6x2 merge_p6 "growth: <= 2x"
row csv_p6x2 p6x2 csv_p6 "growth: <= 2x"
