# Sourced first by the window's end-to-end scripts: how they give up when
# what they need is missing. CTest counts exit 77 as a skip, and a skip as
# passed; under CI (CI set in the environment, as CI runs) a display, the
# real reports and tkdnd are always provided, so their absence is a failure.

# skip_or_fail NAME REASON: exit 77, or 1 under CI.
skip_or_fail() {
  if [ -n "${CI:-}" ] && [ "$CI" != false ]; then
    echo "$1: FAILED, $2 (CI is set: this test must run)"
    exit 1
  fi
  echo "$1: skipped, $2"
  exit 77
}
