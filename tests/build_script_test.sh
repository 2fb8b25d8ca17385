#!/usr/bin/env bash
# scripts/build on an existing build folder: the settings of each call
# (BUILD_TYPE, TALLYFOLD_WERROR and its absence, TALLYFOLD_SIMD and its
# absence, TALLYFOLD_FIXTURES_DIR) must
# become the folder's settings. A stand-in cmake first on PATH records each
# call and keeps a cache of the -D settings it was given, as CMake does.
#
# Usage: build_script_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/tallyfold-build-script-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/scripts" "$tmp/bin"
cp "$src/scripts/build" "$src/scripts/configure_lib.sh" "$tmp/tree/scripts/"
cat > "$tmp/bin/cmake" <<'STUB'
#!/usr/bin/env bash
# Records the call; a configure call (-B DIR) writes DIR/build.ninja and
# merges its -DNAME:TYPE=VALUE settings into DIR/CMakeCache.txt.
echo "cmake $*" >> "$CMAKE_LOG"
dir=""
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  [ "${args[i]}" = -B ] && dir=${args[i + 1]}
done
[ -n "$dir" ] || exit 0
mkdir -p "$dir"
touch "$dir/build.ninja" "$dir/CMakeCache.txt"
for a in "$@"; do
  case $a in
    -D*:*=*)
      setting=${a#-D}
      name=${setting%%:*}
      grep -v "^$name:" "$dir/CMakeCache.txt" > "$dir/cache.new" || true
      echo "$setting" >> "$dir/cache.new"
      mv "$dir/cache.new" "$dir/CMakeCache.txt"
      ;;
  esac
done
STUB
chmod +x "$tmp/bin/cmake"
export PATH="$tmp/bin:$PATH" CMAKE_LOG="$tmp/cmake.log"
unset BUILD_TYPE TALLYFOLD_WERROR TALLYFOLD_SIMD TALLYFOLD_FIXTURES_DIR BUILD_DIR
cache=$tmp/tree/build/CMakeCache.txt
failures=0

# check DESCRIPTION CONFIGURED(yes|no) EXPECTED_CACHE_LINE... -- ENV... 
# Runs scripts/build with the environment given, then checks whether it
# configured and what the cache holds.
check() {
  local what=$1 configured=$2
  shift 2
  local expected=()
  while [ "$1" != -- ]; do expected+=("$1"); shift; done
  shift
  : > "$CMAKE_LOG"
  if ! (cd "$tmp" && env "$@" bash tree/scripts/build unit_tests >/dev/null 2>"$tmp/err"); then
    echo "FAIL $what: scripts/build failed: $(cat "$tmp/err")"
    failures=$((failures + 1))
    return
  fi
  local did=no
  grep -q -- ' -B ' "$CMAKE_LOG" && did=yes
  if [ "$did" != "$configured" ]; then
    echo "FAIL $what: configured=$did, expected $configured"; cat "$CMAKE_LOG"
    failures=$((failures + 1))
  fi
  grep -qxF -- "cmake --build build --target unit_tests" "$CMAKE_LOG" || {
    echo "FAIL $what: the target was not built"; cat "$CMAKE_LOG"; failures=$((failures + 1)); }
  for line in "${expected[@]}"; do
    grep -qxF -- "$line" "$cache" || {
      echo "FAIL $what: the cache lacks $line"; cat "$cache"; failures=$((failures + 1)); }
  done
}

check "a new folder takes the defaults" yes \
  CMAKE_BUILD_TYPE:STRING=RelWithDebInfo TALLYFOLD_WERROR:BOOL=OFF TALLYFOLD_SIMD:BOOL=ON --
check "the same settings again configure nothing" no \
  CMAKE_BUILD_TYPE:STRING=RelWithDebInfo TALLYFOLD_WERROR:BOOL=OFF --
check "BUILD_TYPE on an existing folder" yes \
  CMAKE_BUILD_TYPE:STRING=Debug TALLYFOLD_WERROR:BOOL=OFF -- BUILD_TYPE=Debug
check "TALLYFOLD_WERROR=1 on an existing folder" yes \
  CMAKE_BUILD_TYPE:STRING=RelWithDebInfo TALLYFOLD_WERROR:BOOL=ON -- TALLYFOLD_WERROR=1
check "TALLYFOLD_WERROR=1 again" no TALLYFOLD_WERROR:BOOL=ON -- TALLYFOLD_WERROR=1
check "TALLYFOLD_WERROR absent turns it off" yes TALLYFOLD_WERROR:BOOL=OFF --
check "TALLYFOLD_WERROR=0 keeps it off" no TALLYFOLD_WERROR:BOOL=OFF -- TALLYFOLD_WERROR=0
check "TALLYFOLD_SIMD=0 on an existing folder" yes TALLYFOLD_SIMD:BOOL=OFF TALLYFOLD_WERROR:BOOL=OFF -- \
  TALLYFOLD_SIMD=0
check "TALLYFOLD_SIMD=0 again" no TALLYFOLD_SIMD:BOOL=OFF -- TALLYFOLD_SIMD=0
check "TALLYFOLD_SIMD absent turns it on again" yes TALLYFOLD_SIMD:BOOL=ON --
check "TALLYFOLD_SIMD=1 keeps it on" no TALLYFOLD_SIMD:BOOL=ON -- TALLYFOLD_SIMD=1
check "TALLYFOLD_FIXTURES_DIR is passed on" yes TALLYFOLD_FIXTURES_DIR:PATH=/elsewhere/fixtures -- \
  TALLYFOLD_FIXTURES_DIR=/elsewhere/fixtures

[ $failures -eq 0 ] || { echo "build_script_test: $failures failures"; exit 1; }
echo "build_script_test: every call's settings became the build's"
