#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests with ctest.
# Pass --quick to skip tests labelled "long"; --sanitize to build under ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
QUICK=0; SAN=()
for a in "$@"; do
  case "$a" in
    --quick) QUICK=1 ;;
    # Sanitizer reports want line numbers: -O2 with debug information unless BUILD_TYPE says otherwise.
    --sanitize) SAN=(-DTESSIK_SANITIZE=ON -DTESSIK_BUILD_BENCH=OFF); export BUILD_DIR="${BUILD_DIR:-build-asan}"
                export BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ;;
  esac
done
bash scripts/build.sh "${SAN[@]}"
BUILD_DIR="${BUILD_DIR:-build}"
LABEL=()
if [ "$QUICK" = 1 ]; then LABEL=(-LE long); fi
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"${JOBS:-$(nproc)}" "${LABEL[@]}"
