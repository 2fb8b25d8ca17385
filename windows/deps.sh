#!/usr/bin/env bash
# Builds the static Windows libraries the release links (Tcl, Tk, tkdnd,
# libxml2, ICU common, zlib with minizip, libxlsxwriter, gumbo, GoogleTest; CLI11 and nlohmann-json are
# header-only and copied from the host) into one prefix, and prints the
# prefix's path on standard output.
#
# Sources: Debian's source archive, through an apt configuration private to
# WORK (the machine's apt setup is not touched), taking whatever version the
# archive serves now (zlib: the host's version); gumbo and tkdnd from
# ../shared/third_party.
#
# The prefix is cached in ${TALLYFOLD_CACHE:-${XDG_CACHE_HOME:-~/.cache}/tallyfold}/windows-deps/KEY,
# KEY being a hash of this script, the helper CMake projects, the toolchain
# file, the compiler and every source's version: any change builds anew.
#
# Usage: windows/deps.sh WORK        (WORK: a scratch folder, e.g. build-windows)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
third_party=$(cd "$root/../shared/third_party" && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${JOBS:-2}
host=x86_64-w64-mingw32
toolchain=$here/toolchain-mingw64.cmake
cache_root=${TALLYFOLD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tallyfold}/windows-deps
log() { echo "windows deps: $*" >&2; }

# --- Private apt configuration: deb-src lines and lists inside WORK -------
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
cat > "$apt_dir/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
apt-get "${apt_opts[@]}" -qq update >&2
# zlib at the host's own version (zlib1g-dev, from scripts/setup): its
# security update is published without its sources on some mirrors.
debian_sources=(tcl8.6 tk8.6 libxml2 icu "zlib=$(dpkg-query -W -f='${Version}' zlib1g-dev)" libxlsxwriter
                googletest)
declare -A dsc
for p in "${debian_sources[@]}"; do
  # The .dsc file name carries the exact version apt-get source will fetch.
  dsc[$p]=$(apt-get "${apt_opts[@]}" --print-uris source "$p" 2>/dev/null | awk '/\.dsc'"'"'/ {print $2}')
  [ -n "${dsc[$p]}" ] || { log "the source archive does not serve $p"; exit 1; }
done

tree_hash() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) | sha256sum | cut -c1-64; }
key=$( {
  sha256sum "$here/deps.sh" "$toolchain" "$here"/deps/*/CMakeLists.txt | cut -c1-64
  "$host-g++-posix" --version | head -n 1
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libcli11-dev nlohmann-json3-dev
  for p in "${debian_sources[@]}"; do echo "${dsc[$p]}"; done
  echo "gumbo $(tree_hash "$third_party/gumbo-parser")"
  echo "tkdnd $(tree_hash "$third_party/tkdnd")"
} | sha256sum | cut -c1-16)
prefix=$cache_root/$key
if [ -f "$prefix/.complete" ]; then
  log "cached prefix $prefix"
  echo "$prefix"
  exit 0
fi

log "building into $prefix (key from: ${dsc[*]})"
started=$SECONDS
rm -rf "$prefix"
mkdir -p "$prefix"
src=$work/src
rm -rf "$src" "$work/deps-build"
mkdir -p "$src" "$work/deps-build"
(cd "$src" && for p in "${debian_sources[@]}"; do apt-get "${apt_opts[@]}" -qq source "$p" >/dev/null 2>&1 || { log "apt-get source $p failed"; exit 1; }; done)
source_dir() { find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }
b=$work/deps-build
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres
cmake_deps() {  # NAME SOURCE [CMAKE ARGS...]
  local name=$1 source=$2; shift 2
  log "$name"
  cmake -S "$source" -B "$b/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALLYFOLD_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" > "$b/$name.log" 2>&1 \
    && cmake --build "$b/$name" -j"$jobs" >> "$b/$name.log" 2>&1 \
    && cmake --install "$b/$name" >> "$b/$name.log" 2>&1 \
    || { tail -n 40 "$b/$name.log" >&2; log "$name failed; see $b/$name.log"; exit 1; }
}
autoconf_deps() {  # NAME CONFIGURE [CONFIGURE ARGS...] -- [MAKE ARGS...]
  local name=$1 configure=$2; shift 2
  local conf=() mk=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do conf+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  mk=("$@")
  log "$name"
  mkdir -p "$b/$name"
  (cd "$b/$name" && "$configure" --host=$host --prefix="$prefix" "${conf[@]}" && make -j"$jobs" "${mk[@]}" \
     && make "${mk[@]}" install-binaries install-libraries) > "$b/$name.log" 2>&1 \
    || { tail -n 40 "$b/$name.log" >&2; log "$name failed; see $b/$name.log"; exit 1; }
}

# Tcl and Tk: static libraries (STATIC_BUILD), their script libraries in
# lib/tcl8.6 and lib/tk8.6. The host's tclsh installs the time zone data
# and message catalogs, which a cross-built tclsh could not.
tcl_src=$(source_dir tcl8.6)
autoconf_deps tcl "$tcl_src/win/configure" --enable-64bit --disable-shared --enable-threads -- TCL_EXE=tclsh8.6
autoconf_deps tk "$(source_dir tk8.6)/win/configure" --enable-64bit --disable-shared --enable-threads \
  --with-tcl="$b/tcl" -- TCL_EXE=tclsh8.6
# Tk's resources (cursors, dialogs) are linked through the program's own
# resource file, which includes these.
mkdir -p "$prefix/share/tk8.6-rc"
cp -r "$(source_dir tk8.6)/win/rc/." "$prefix/share/tk8.6-rc/"

# tkdnd: static, registered by the program itself.
cmake_deps tkdnd "$here/deps/tkdnd" -DTKDND_SOURCE="$third_party/tkdnd"

# libxml2: the HTML parser and tree only; UTF-8 without iconv. LIBXML_STATIC
# also for its own build, or every function is exported from the program.
cmake_deps libxml2 "$(source_dir libxml2)" -DCMAKE_C_FLAGS=-DLIBXML_STATIC \
  -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
  -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF \
  -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_CATALOG=OFF

# ICU common with its character tables built in. The installed uconfig.h
# declares the static build, so users of the headers need no flag.
cmake_deps icu "$here/deps/icu" -DICU_SOURCE="$(source_dir icu)/source"
sed -i '/^#define __UCONFIG_H__/a\
/* This copy of ICU is a static library only. */\
#ifndef U_STATIC_IMPLEMENTATION\
#define U_STATIC_IMPLEMENTATION\
#endif' "$prefix/include/unicode/uconfig.h"
grep -q '^#define U_STATIC_IMPLEMENTATION' "$prefix/include/unicode/uconfig.h"

# zlib and minizip: the zip reader of .xlsx workbooks, and the writer.
cmake_deps zlib "$here/deps/zlib" -DZLIB_SOURCE="$(source_dir zlib)"

# libxlsxwriter, the workbook writer, on that minizip: its own copy would
# define minizip's file functions a second time in the same program.
cmake_deps libxlsxwriter "$(source_dir libxlsxwriter)" -DUSE_SYSTEM_MINIZIP=ON -DBUILD_TESTS=OFF \
  -DBUILD_EXAMPLES=OFF -DZLIB_ROOT="$prefix" -DMINIZIP_ROOT="$prefix"
cat > "$prefix/lib/pkgconfig/xlsxwriter.pc" <<'EOF'
prefix=${pcfiledir}/../..
libdir=${prefix}/lib
includedir=${prefix}/include

Name: xlsxwriter
Description: libxlsxwriter, static, on the prefix's minizip
Version: 1
Requires: minizip zlib
Libs: -L${libdir} -lxlsxwriter
Cflags: -I${includedir}
EOF

cmake_deps gumbo "$here/deps/gumbo" -DGUMBO_SOURCE="$third_party/gumbo-parser/src"
cmake_deps googletest "$(source_dir googletest)" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

# Header-only libraries: the host's Debian packages, with their CMake files.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/CLI /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
[ -d /usr/share/cmake/CLI11 ] && cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"

# The licences of what the programs contain, shipped beside them.
lic=$prefix/share/licenses
mkdir -p "$lic"
cp "$tcl_src/license.terms" "$lic/Tcl.txt"
cp "$(source_dir tk8.6)/license.terms" "$lic/Tk.txt"
cp "$third_party/tkdnd/license.terms" "$lic/tkdnd.txt"
cp "$(source_dir libxml2)/Copyright" "$lic/libxml2.txt"
cp "$(source_dir icu)/LICENSE" "$lic/ICU.txt"
cp "$(source_dir zlib)/debian/copyright" "$lic/zlib.txt"
cp "$(source_dir libxlsxwriter)/License.txt" "$lic/libxlsxwriter.txt"
cp "$third_party/gumbo-parser/COPYING" "$lic/gumbo-parser.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$lic/mingw-w64.txt"

for p in "${debian_sources[@]}"; do echo "${dsc[$p]%.dsc}"; done > "$prefix/SOURCES"
touch "$prefix/.complete"
# Older keys are of no further use.
find "$cache_root" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf {} +
log "done in $((SECONDS - started)) s, $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
