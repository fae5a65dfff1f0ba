#!/usr/bin/env bash
# Installs the Debian packages the build needs (only the missing ones), then
# configures and builds into build/.  Sourced by run.sh and test.sh.
set -euo pipefail

ZT_PACKAGES=(
  qt6-base-dev qt6-svg-dev librdkit-dev rdkit-data libsqlite3-dev libboost-dev libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev cmake ninja-build pkg-config ccache
  xvfb xauth libgl-dev fonts-dejavu-core poppler-utils openbabel
)

# The fuzz targets (scripts/fuzz.sh): clang with its libFuzzer runtime.
ZT_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Installs the named packages that are missing (default: ZT_PACKAGES).
zt_install_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${ZT_PACKAGES[@]}")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

zt_install_fuzz_packages() {
  zt_install_packages "${ZT_FUZZ_PACKAGES[@]}"
}

zt_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if [ ! -f "$root/build/build.ninja" ]; then
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
  fi
  cmake --build "$root/build" --parallel "$(nproc)"
}
