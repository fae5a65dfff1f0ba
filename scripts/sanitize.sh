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
# A compiler warning fails this build as it fails ./test.sh's.
export ZT_WARNINGS=error

build="$root/build-asan"
if [ "${1:-}" = "--all" ]; then
  zt_build_dir "$root" "$build" -DZT_SANITIZE=ON -- --parallel "$(nproc)"
else
  zt_build_dir "$root" "$build" -DZT_SANITIZE=ON -- --target engine_tests --parallel "$(nproc)"
fi

# The slow unwinder: RDKit's libraries have no frame pointers, and the
# suppressions name frames inside them.  Eight frames of each allocation are
# enough for them and keep the password hashing (a malloc per round) bearable.
export ASAN_OPTIONS="fast_unwind_on_malloc=0:malloc_context_size=8:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Left out here, each covered by the plain test run (./test.sh):
# - test programs that were not built (each registers one "_NOT_BUILT" entry);
# - the import's worker-count comparison: three full imports, over two
#   minutes under the sanitizers; the parsers it runs are run here by the
#   other import tests;
# - the search of every sample record by itself (two thousand searches),
#   whose code the other structure search tests run here;
# - the import of the toolkit's five thousand neutral samples, drawn with
#   and without their H atoms (seven minutes here on two cores), whose
#   reader and clean-up the other import tests run here;
# - the kill tests (KilledImport, KilledCall for pack, sort and rebuild): each
#   kills a child at many points over minutes of real time to see what a kill
#   leaves in the file, which is the file's business, not memory's; the
#   import, pack, sort and rebuild they kill run here in their own tests.
# - without --all, the tests under a window manager, which run
#   the platform tests that were not built.
# Every reader of outside input and every parser stays in.
skip='_NOT_BUILT$|SdImport.TheDatabaseIsTheSameWhateverTheNumberOfWorkers|StructureSearch.EverySampleRecordFindsItself|ExchangeImport.NeutralCompoundsWithAndWithoutHAtoms|/KilledImport\.|/KilledCall\.'
[ "${1:-}" = "--all" ] || skip="$skip|UnderAWindowManager(/.*)?\$"
zt_ctest "$build" --timeout 600 -j "$(nproc)" -E "$skip"
