#!/usr/bin/env bash
# Installs every Debian package the build, tests and benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev
  libproj-dev proj-data
  nlohmann-json3-dev
  libpugixml-dev
  libpng-dev libjpeg62-turbo-dev
  liblerc-dev      # the LERC codec
  uuid-dev libssl-dev zlib1g-dev
  libtiff-dev libgif-dev libcairo2-dev libemf-dev   # the exporters (TIFF, GIF, PDF/EPS/SVG, EMF)
  poppler-utils librsvg2-bin ghostscript emf2svg    # the exporter tests read PDF, SVG, EPS and EMF back
  locales          # the conversion tests make a comma locale with localedef
  libsqlite3-dev   # the geodatabase; the bundle benchmark compares with SQLite
  libcurl4-openssl-dev curl   # platform/net; the cloud benchmark's raw baseline
  libpq-dev        # enterprise geodatabases through connection files
  postgresql       # the server the tests start for them (initdb, postgres)
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
