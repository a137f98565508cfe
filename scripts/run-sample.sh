#!/usr/bin/env bash
# Installs what is needed, builds the library and runs the sample host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
OUT="${1:-$(mktemp -d)/samplecache}"
"$BUILD_DIR/examples/tessik_sample_host" "$OUT"
