#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test offscreen.
# A compiler warning in the project's own code fails the build
# (scripts/warnings.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
export ZT_WARNINGS=error
zt_install_packages
zt_build
zt_ctest build --timeout 300 -j "$(nproc)"
