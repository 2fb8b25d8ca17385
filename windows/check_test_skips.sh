#!/usr/bin/env bash
# Reads the saved output of a GoogleTest run (the unit tests under Wine) and
# fails when it shows no summary (the run ended early) or, under CI (CI set in
# the environment), when any test was skipped: CTest and GoogleTest count a
# skip as passed, and the tests that skip themselves do so when what they
# check is missing (the real reports above all), which CI must not let pass.
# Usage: check_test_skips.sh LOG
set -euo pipefail
log=$(tr -d '\r' < "$1")
# GoogleTest's summary: "[  PASSED  ] 412 tests." and, when some were
# skipped, "[  SKIPPED ] 3 tests." (with --gtest_brief) or "[  SKIPPED ] 3
# tests, listed below:"; each skip is reported as "FILE:LINE: Skipped" and
# its reason on the next line.
passed=$(sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) tests\{0,1\}\.$/\1/p' <<<"$log" | tail -1)
if [ -z "$passed" ] || [ "$passed" -eq 0 ]; then
  echo "check_test_skips: no test passed in $1 (no \"[  PASSED  ] N tests.\" summary): the run ended early or ran nothing" >&2
  exit 1
fi
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9][0-9]*\) tests\{0,1\}[.,].*/\1/p' <<<"$log" | tail -1)
skipped=${skipped:-0}
if [ "$skipped" -gt 0 ]; then
  grep -A1 ': Skipped$' <<<"$log" | grep -v '^--$' | sed 's/^/  /' >&2 || true
  if [ -n "${CI:-}" ] && [ "$CI" != false ]; then
    echo "check_test_skips: $skipped tests skipped under CI (CI is set: every test must run)" >&2
    exit 1
  fi
  echo "check_test_skips: $skipped tests skipped (a failure under CI)" >&2
fi
echo "check_test_skips: $passed tests passed, $skipped skipped"
