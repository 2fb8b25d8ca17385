# Sourced by the build scripts: configures a build folder so that it has
# exactly the settings asked for.

# The TALLYFOLD_WERROR cache setting the environment asks for: on with
# TALLYFOLD_WERROR=1, off otherwise (so an earlier CI build's setting goes).
werror_setting() {
  if [ "${TALLYFOLD_WERROR:-}" = 1 ]; then echo "TALLYFOLD_WERROR:BOOL=ON"; else echo "TALLYFOLD_WERROR:BOOL=OFF"; fi
}

# The TALLYFOLD_SIMD cache setting the environment asks for: off with
# TALLYFOLD_SIMD=0 (only the portable kernels), on otherwise.
simd_setting() {
  if [ "${TALLYFOLD_SIMD:-}" = 0 ]; then echo "TALLYFOLD_SIMD:BOOL=OFF"; else echo "TALLYFOLD_SIMD:BOOL=ON"; fi
}

# configure_if_changed BUILD_DIR NAME:TYPE=VALUE... [-- MORE CMAKE ARGUMENTS]
# Runs CMake on BUILD_DIR when it has no build files yet or when any of the
# settings differs from its cache; the extra arguments are passed only then.
configure_if_changed() {
  local dir=$1 setting stale=0
  shift
  local settings=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do settings+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; extra=("$@"); }
  if [ ! -f "$dir/build.ninja" ] || [ ! -f "$dir/CMakeCache.txt" ]; then
    stale=1
  else
    for setting in "${settings[@]}"; do
      grep -qxF -- "$setting" "$dir/CMakeCache.txt" || { stale=1; break; }
    done
  fi
  [ $stale = 1 ] || return 0
  local args=()
  for setting in "${settings[@]}"; do args+=("-D$setting"); done
  cmake -S . -B "$dir" -G Ninja "${args[@]}" "${extra[@]}" >/dev/null
}
