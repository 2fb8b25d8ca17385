#!/usr/bin/env bash
# The check of the engine's layers (engine_layers.py): the tree passes, and
# a copy of its engine/ folder with one fault put in is refused, each fault
# by name: an include of a layer above, a circle within a layer, the facade
# included from the engine, a .cc without a header, a file in no layer.
#
# Usage: engine_layers_test.sh SOURCE_DIR
set -euo pipefail
src=$1
check=$(dirname "$0")/engine_layers.py
tmp=$(mktemp -d /tmp/tallyfold-engine-layers-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
python3 "$check" "$src" || { echo "FAIL: the tree's own layers are refused"; exit 1; }
failures=0
# refused NAME EXPECTED EDIT: a fresh copy, EDIT run inside its engine/
# folder, must be refused with a line holding EXPECTED.
refused() {
  local name=$1 expected=$2 edit=$3
  rm -rf "$tmp/tree" && mkdir -p "$tmp/tree" && cp -r "$src/engine" "$tmp/tree/engine"
  (cd "$tmp/tree/engine" && eval "$edit")
  local out status=0
  out=$(python3 "$check" "$tmp/tree") || status=$?
  if [ $status -ne 1 ] || ! grep -qF -- "$expected" <<< "$out"; then
    echo "FAIL: $name: status $status, expected a line with '$expected', got:"
    echo "$out"
    failures=$((failures + 1))
  fi
}
refused "upward include" "engine/values.cc includes engine/rendering.hpp: tallyfold_render lies above tallyfold_values" \
  'printf "#include \"engine/rendering.hpp\"\n" >> values.cc'
refused "circle within a layer" "a circle of includes: unicode -> values -> unicode" \
  'printf "#include \"engine/values.hpp\"\n" >> unicode.hpp'
refused "facade from the engine" "engine/normalize.cc includes engine/merge_logic.hpp: the facade is for the front ends only" \
  'printf "#include \"engine/merge_logic.hpp\"\n" >> normalize.cc'
refused "a .cc without its header" "engine/orphan.cc: no header engine/orphan.hpp declares what it defines" \
  'touch orphan.cc && sed -i "s/^  values.cc$/  values.cc\n  orphan.cc/" CMakeLists.txt'
refused "a file in no layer" "engine/stray.hpp: in no layer of engine/CMakeLists.txt" 'touch stray.hpp'
refused "a file in two layers" "engine/text.cc: listed in tallyfold_values and in tallyfold_render" \
  'sed -i "s/^  rendering.cc$/  rendering.cc\n  text.cc/" CMakeLists.txt'
[ $failures -eq 0 ] || exit 1
echo "engine layers: the tree passes, every fault is refused"
