#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test offscreen.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
zt_install_packages
zt_build
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
set +e
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
rc=$?
exit $rc
