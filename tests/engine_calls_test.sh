#!/usr/bin/env bash
# The check of the engine's calls (engine_calls.py): the built layers pass,
# and two small layers built here are refused for a call from the lower into
# the upper one and for two files of one layer that call each other.
#
# Usage: engine_calls_test.sh NM AR CXX LIBRARY... (the engine's layers,
# bottom up)
set -euo pipefail
nm=$1 ar=$2 cxx=$3
shift 3
check=$(cd "$(dirname "$0")" && pwd)/engine_calls.py
python3 "$check" "$nm" "$@" || { echo "FAIL: the engine's own layers are refused"; exit 1; }
tmp=$(mktemp -d /tmp/tallyfold-engine-calls-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
printf 'int upper();\nint lower() { return upper() + 1; }\n' > lower.cc
printf 'int upper() { return 2; }\n' > upper.cc
printf 'int b();\nint a() { return b(); }\n' > a.cc
printf 'int a();\nint b() { return 0; }\nint c() { return a(); }\n' > b.cc
for f in lower upper a b; do "$cxx" -c "$f.cc" -o "$f.cc.o"; done
"$ar" rcs liblower.a lower.cc.o
"$ar" rcs libupper.a upper.cc.o
"$ar" rcs libpair.a a.cc.o b.cc.o
failures=0
refused() {  # EXPECTED LIBRARY...: refused with a line holding EXPECTED
  local expected=$1 out status=0
  shift
  out=$(python3 "$check" "$nm" "$@") || status=$?
  if [ $status -ne 1 ] || ! grep -qF -- "$expected" <<< "$out"; then
    echo "FAIL: $*: status $status, expected a line with '$expected', got:"
    echo "$out"
    failures=$((failures + 1))
  fi
}
refused "lower.cc.o (liblower.a) calls upper(), defined above it in upper.cc.o (libupper.a)" liblower.a libupper.a
refused "a circle of calls in libpair.a: a -> b -> a" libpair.a
python3 "$check" "$nm" libupper.a liblower.a >/dev/null || { echo "FAIL: calls pointing down are refused"; exit 1; }
[ $failures -eq 0 ] || exit 1
echo "engine calls: the built layers pass, an upward call and a circle are refused"
