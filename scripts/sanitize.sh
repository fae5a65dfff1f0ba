#!/usr/bin/env bash
# Builds the engine's tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs them; any memory fault, leak or undefined
# behaviour fails the run.  With --all, every test program is built and run.
#   scripts/sanitize.sh [--all]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
source scripts/setup.sh
zt_install_packages

build="$root/build-asan"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_SANITIZE=ON \
    "${launcher[@]}"
fi
if [ "${1:-}" = "--all" ]; then
  cmake --build "$build" --parallel "$(nproc)"
else
  cmake --build "$build" --target engine_tests --parallel "$(nproc)"
fi

# The slow unwinder: RDKit's libraries have no frame pointers, and the
# suppressions name frames inside them.  Eight frames of each allocation are
# enough for them and keep the password hashing (a malloc per round) bearable.
export ASAN_OPTIONS="fast_unwind_on_malloc=0:malloc_context_size=8:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
# Test programs that were not built register a single "_NOT_BUILT" entry.
# The import's worker-count comparison runs three full imports (over two
# minutes under the sanitizers); the plain test run covers it, the parsers it
# uses are covered here by the other import tests.  The same holds for the
# search of every sample record by itself (two thousand searches), whose
# code the other structure search tests run here.
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" \
  -E '_NOT_BUILT$|SdImport.TheDatabaseIsTheSameWhateverTheNumberOfWorkers|StructureSearch.EverySampleRecordFindsItself'
