#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds the sample host against that copy only: as a
# CMake project with find_package(Tessik), and by hand with the flags pkg-config gives; both hosts
# run. Every installed header must also compile on its own.
#
#   install_host.sh <build dir> <source dir> <C++ compiler> [extra compile and link flags]
set -euo pipefail
BUILD=$(cd "$1" && pwd) SOURCE=$(cd "$2" && pwd) CXX=$3 FLAGS=${4:-}
TMP=$(mktemp -d "${TMPDIR:-/tmp}/tessik-install-XXXXXX")
trap 'rm -rf "$TMP"' EXIT
PREFIX=$TMP/prefix

step() { echo "== $*"; }
# Runs a command with its output in a log, shown only when it fails.
quiet() {
  local log=$TMP/step.log
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "failed: $*" >&2
    exit 1
  fi
}

step "install into $PREFIX"
quiet cmake --install "$BUILD" --prefix "$PREFIX"
LIBDIR=$(dirname "$(find "$PREFIX" -name libtessik.so -print -quit)")
PCDIR=$(dirname "$(find "$PREFIX" -name tessik.pc -print -quit)")
[ -f "$LIBDIR/libtessik_platform.so" ] || { echo "libtessik_platform.so is not beside libtessik.so" >&2; exit 1; }
[ -f "$(find "$PREFIX" -name TessikConfig.cmake -print -quit)" ] || { echo "no TessikConfig.cmake" >&2; exit 1; }

step "one source per installed header"
mkdir -p "$TMP/headers"
( cd "$PREFIX/include/tessik" && find . -name '*.h' | sort ) | while read -r h; do
  h=${h#./}
  case $h in platform/*) inc=$h ;; *) inc=tessik/$h ;; esac
  echo "#include \"$inc\"" >"$TMP/headers/$(echo "$h" | tr '/.' '__').cpp"
done

step "find_package(Tessik) host"
LAUNCHER=() CC_LAUNCH=()
if command -v ccache >/dev/null 2>&1; then
  # Paths below the temporary folder count as relative, so later runs hit the cache.
  export CCACHE_BASEDIR=$TMP
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache) CC_LAUNCH=(ccache)
fi
GEN=()
if command -v ninja >/dev/null 2>&1; then GEN=(-G Ninja); fi
quiet cmake -S "$SOURCE/tests/install/host" -B "$TMP/host" "${GEN[@]}" "${LAUNCHER[@]}" \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
  -DTESSIK_EXAMPLES_DIR="$SOURCE/examples" -DTESSIK_HEADER_CHECKS="$TMP/headers" \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS"
quiet cmake --build "$TMP/host" -j"${JOBS:-4}"
quiet "$TMP/host/sample_host" "$TMP/cache-cmake"

step "pkg-config host"
export PKG_CONFIG_PATH=$PCDIR
read -r -a CFLAGS <<<"$(pkg-config --cflags tessik)"
read -r -a LIBS <<<"$(pkg-config --libs tessik)"
read -r -a EXTRA <<<"$FLAGS"
mkdir -p "$TMP/pc"
OBJECTS=()
for src in "$SOURCE"/examples/*.cpp; do
  obj=$TMP/pc/$(basename "$src" .cpp).o
  quiet "${CC_LAUNCH[@]}" "$CXX" -std=c++20 "${EXTRA[@]}" "${CFLAGS[@]}" -c "$src" -o "$obj"
  OBJECTS+=("$obj")
done
quiet "$CXX" "${EXTRA[@]}" "${OBJECTS[@]}" "${LIBS[@]}" -o "$TMP/pc_host"
quiet env LD_LIBRARY_PATH="$LIBDIR" "$TMP/pc_host" "$TMP/cache-pc"
echo "installed copy builds and runs the sample host both ways"
