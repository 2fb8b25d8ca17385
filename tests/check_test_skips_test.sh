#!/usr/bin/env bash
# windows/check_test_skips.sh on saved GoogleTest outputs: a skip fails the
# check only under CI, a run cut short or running nothing fails it always.
# And the window scripts' way of giving up (tests/gui_skip.sh): exit 77, a
# skip, except under CI, where it is a failure.
# Usage: check_test_skips_test.sh SOURCE_DIR
set -euo pipefail
check=$1/windows/check_test_skips.sh data=$1/windows/testdata
failures=0
# expect LOG CI EXPECTED_STATUS
expect() {
  local status=0
  CI=$2 bash "$check" "$data/$1" >/dev/null 2>&1 || status=$?
  if [ "$status" != "$3" ]; then
    echo "FAIL $1 with CI='$2': status $status, expected $3"
    failures=$((failures + 1))
  fi
}
expect unit-tests-clean.log "" 0
expect unit-tests-clean.log true 0
expect unit-tests-one-skip.log "" 0
expect unit-tests-one-skip.log true 1
expect unit-tests-one-skip.log false 0
expect unit-tests-cut-short.log "" 1
expect unit-tests-none-ran.log "" 1
# skip_or_fail under CI values: unset, "true", "1", "false".
for ci in unset true 1 false; do
  status=0
  if [ $ci = unset ]; then
    (unset CI; source "$1/tests/gui_skip.sh"; skip_or_fail probe "nothing here") >/dev/null || status=$?
  else
    (export CI=$ci; source "$1/tests/gui_skip.sh"; skip_or_fail probe "nothing here") >/dev/null || status=$?
  fi
  case $ci in unset | false) want=77 ;; *) want=1 ;; esac
  if [ $status != $want ]; then
    echo "FAIL skip_or_fail with CI=$ci: status $status, expected $want"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] || exit 1
echo "check_test_skips_test: every saved output judged as expected"
