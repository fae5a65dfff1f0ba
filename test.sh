#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test offscreen.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
zt_install_packages
zt_build
zt_ctest build --timeout 300 -j "$(nproc)"
