#!/usr/bin/env bash
# Compares two builds of tallyfold-cli on the CSV export of every real
# report: each report alone, and all of them in one export. The CSV files,
# stdout, stderr and the exit status must be byte for byte the same; every
# difference is listed and the script exits 1.
#
# Usage: bench/compare_csv.sh BEFORE_CLI AFTER_CLI [REPORT_DIR...]
set -uo pipefail
before=$1 after=$2; shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
dirs=("$@")
[ ${#dirs[@]} -eq 0 ] && dirs=("$here/../shared/fixtures/mt4" "$here/../shared/fixtures/mt5")
reports=()
for d in "${dirs[@]}"; do
  while IFS= read -r f; do reports+=("$f"); done < <(find "$d" -maxdepth 1 -type f ! -name '*.md' | sort)
done
[ ${#reports[@]} -gt 0 ] || { echo "compare_csv: no reports found"; exit 1; }
tmp=$(mktemp -d /tmp/tallyfold-compare-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
differ=0
run() {  # name, reports...
  local name=$1; shift
  for side in before after; do
    local cli=$before; [ $side = after ] && cli=$after
    mkdir -p "$tmp/$side"
    # The same output path for both sides: it appears in the messages.
    "$cli" csv -o "$tmp/out.csv" "$@" > "$tmp/$side/stdout" 2> "$tmp/$side/stderr"
    echo $? > "$tmp/$side/status"
    if [ -f "$tmp/out.csv" ]; then mv "$tmp/out.csv" "$tmp/$side/csv"; else : > "$tmp/$side/csv"; fi
  done
  for part in csv stdout stderr status; do
    cmp -s "$tmp/before/$part" "$tmp/after/$part" || { echo "DIFFERS: $name: $part"; differ=1; }
  done
}
for r in "${reports[@]}"; do run "$(basename "$r")" "$r"; done
run "all ${#reports[@]} reports" "${reports[@]}"
reversed=()
for ((i = ${#reports[@]} - 1; i >= 0; i--)); do reversed+=("${reports[i]}"); done
run "all reports, reversed, twice" "${reversed[@]}" "${reports[@]}"
echo "compare_csv: ${#reports[@]} reports, $((${#reports[@]} + 2)) exports: $([ $differ = 0 ] && echo identical || echo DIFFERENT)"
exit $differ
