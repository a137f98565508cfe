#!/usr/bin/env bash
# Configures and builds the project into ./build (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
EXTRA=()
if [ "${CI:-}" = "true" ]; then EXTRA+=(-DTESSIK_WERROR=ON); fi
# A compiler cache, when the machine has one, makes rebuilds of several checkouts cheap.
if command -v ccache >/dev/null 2>&1; then EXTRA+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# What a user builds, at the optimisation the benchmark figures are measured at; BUILD_TYPE chooses another.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "${EXTRA[@]}" "$@"
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}"
