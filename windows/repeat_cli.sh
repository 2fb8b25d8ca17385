#!/usr/bin/env bash
# Runs tallyfold-cli.exe (under Wine: $WINE, $WINEPREFIX) RUNS times on one
# report, `table` to standard output and `csv` to a file, and fails on any
# run that differs from the Linux tallyfold-cli's: another exit status,
# anything on standard error (Wine's report of a crash goes there), other
# output. A crash at the program's exit shows only now and then, on a busy
# machine; one run of each is not enough to see it.
# Usage: repeat_cli.sh LINUX_CLI EXE_CLI REPORT RUNS WORK_DIR
set -euo pipefail
linux=$1 exe=$2 report=$3 runs=$4 work=$5
# shellcheck source=wine_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
rm -rf "$work"
mkdir -p "$work"
"$linux" table "$report" > "$work/expected-table.out"
"$linux" csv -o "$work/expected.csv" "$report" 2> /dev/null
failures=0
for i in $(seq "$runs"); do
  for command in table csv; do
    status=0
    if [ $command = table ]; then
      wine_run "$work/out" "$work/err" "$exe" table "$report" || status=$?
      expected=$work/expected-table.out
    else
      rm -f "$work/got.csv"
      wine_run "$work/out" "$work/err.all" "$exe" csv -o "$work/got.csv" "$report" || status=$?
      # The line that tells the rows and the output file is the only one.
      grep -v ' rows -> ' "$work/err.all" > "$work/err" || true
      cp "$work/got.csv" "$work/out" 2>/dev/null || : > "$work/out"
      expected=$work/expected.csv
    fi
    if [ "$status" != 0 ] || [ -s "$work/err" ] || ! cmp -s "$work/out" "$expected"; then
      failures=$((failures + 1))
      echo "repeat_cli: run $i of $command: status $status" >&2
      sed 's/^/  /' "$work/err" >&2
      cp "$work/err" "$work/failure-$i-$command.err"
    fi
  done
done
[ $failures -eq 0 ] || { echo "repeat_cli: $failures of $((runs * 2)) runs failed on $report" >&2; exit 1; }
echo "repeat_cli: $runs runs each of table and csv on $(basename "$report"): all as on Linux" >&2
