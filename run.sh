#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
zt_install_packages
zt_build
exec ./build/zethra "$@"
