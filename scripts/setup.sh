#!/usr/bin/env bash
# Installs the Debian packages the build needs (only the missing ones), then
# configures and builds into build/.  Sourced by run.sh and test.sh.
set -euo pipefail

ZT_PACKAGES=(
  qt6-base-dev qt6-svg-dev librdkit-dev rdkit-data libsqlite3-dev libssl-dev libboost-dev libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev cmake ninja-build pkg-config ccache
  xvfb xauth openbox libgl-dev fonts-dejavu-core poppler-utils openbabel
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

# The compiler cache, shared by every build this machine makes of any clone:
# paths under the clone are hashed relative to the build folder and the
# folder itself is left out of the hash, so that a build in a fresh clone in
# another folder (CI's) reuses what the developer's own build compiled.  The
# debug information then names the build folder that filled the cache,
# which only a debugger reads.
# Sets ZT_LAUNCHER to the CMake option that puts ccache in front of the
# compiler (empty without ccache).  Not to be called in $(...): the settings
# are exported for the build that follows.
zt_compiler_cache() {
  local root=$1
  ZT_LAUNCHER=""
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=1
  # A fresh clone's headers are as new as the build that reads them: their
  # contents key the cache, not their time stamps.
  export CCACHE_SLOPPINESS="include_file_mtime,include_file_ctime"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  ZT_LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
}

# Configures (once) and builds one build folder of the clone at $1:
#   zt_build_dir ROOT BUILD [cmake options...] -- [build options...]
zt_build_dir() {
  local root=$1 build=$2
  shift 2
  local configure=() options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  options=("$@")
  zt_compiler_cache "$root"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      ${ZT_LAUNCHER:+"$ZT_LAUNCHER"} "${configure[@]}"
  fi
  # A strict build (ZT_WARNINGS=error, see scripts/warnings.sh) first
  # removes the objects a lenient one made with warnings, so that they are
  # compiled again and their warnings fail it.
  if [ "${ZT_WARNINGS:-}" = error ]; then
    local note
    while IFS= read -r -d '' note; do
      rm -f "${note%.warnings}" "$note"
    done < <(find "$build" -name '*.o.warnings' -print0)
  fi
  cmake --build "$build" "${options[@]}"
}

zt_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  zt_build_dir "$root" "$root/build" -- --parallel "$(nproc)"
}

# Runs the tests of a build folder offscreen (further ctest options after the
# folder).  Fails when a test fails, and when a test skipped: a skip would
# hide a set-up that failed.  The only skips allowed are the child halves of
# the kill tests (suites named ...Child), which run only inside the test
# that starts and kills them, and, in a run that is not root's, the tests
# that need what only root can make (names ending in AsRoot), which are
# counted at the end.
zt_ctest() {
  local build=$1
  shift
  export QT_QPA_PLATFORM=offscreen
  # A runtime folder of the run's own (mktemp makes it 0700), so that two
  # runs, or a run and the user's own program, never meet in one, and one
  # inherited from another user (su keeps root's) is never used.
  local runtime log rc skipped
  runtime="$(mktemp -d)"
  log="$(mktemp)"
  set +e
  XDG_RUNTIME_DIR="$runtime" ctest --test-dir "$build" --output-on-failure "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  skipped="$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" | grep -v -E '^[A-Za-z]+Child\.' || true)"
  rm -f "$log"
  rm -rf "$runtime"
  local needRoot="" asRoot='AsRoot(/[0-9]+)?$'
  if [ "$(id -u)" -ne 0 ]; then
    needRoot="$(printf '%s\n' "$skipped" | grep -E "$asRoot" || true)"
    skipped="$(printf '%s\n' "$skipped" | grep -v -E "$asRoot" || true)"
  fi
  if [ -n "$skipped" ]; then
    echo "These tests skipped, which only the kill tests' child halves may (and, in a run that is not root's, the tests that need root):"
    printf '  %s\n' $skipped
    [ "$rc" -eq 0 ] && rc=1
  fi
  if [ -n "$needRoot" ]; then
    local n
    n=$(printf '%s\n' "$needRoot" | wc -l)
    if [ "$n" -eq 1 ]; then echo "1 test needs root: not run"; else echo "$n tests need root: not run"; fi
    printf '  %s\n' $needRoot
  fi
  return "$rc"
}
