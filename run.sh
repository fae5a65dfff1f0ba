#!/usr/bin/env bash
# Installs what is missing, builds into build/, makes the demo database from
# the sample data once, and starts the program on it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
zt_install_packages
zt_build
demo="build/demo/demo.0zt"
# The demo's own well-known compounds with their CAS numbers and the
# literature their properties cite (references first, for the compounds'
# REFNO fields name them), then the sample files, the last one with named
# compounds for the name search.
sources=(
  data/demo/references.azt
  data/demo/compounds.sdf
  /usr/share/RDKit/Data/NCI/first_200.props.sdf
  /usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf
  /usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf
)
# A demo made from other files, or under another schema, is made again.
stamp="$demo.sources"
wanted="$(sha256sum "${sources[@]}")
schema $(./build/tools/zt1_make_demo --schema-stamp)"
if [ -f "$demo" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  rm -f "$demo" "$demo-wal" "$demo-shm" "$demo-wal-owner" "$demo.import.txt"
fi
if [ ! -f "$demo" ]; then
  mkdir -p build/demo
  ./build/tools/zt1_make_demo "$demo" "${sources[@]}"
  printf '%s\n' "$wanted" > "$stamp"
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -O "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
exec ./build/zethra "$PWD/$demo" "$@"
