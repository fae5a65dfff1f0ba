#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for the given
# number of seconds, at most ZT_FUZZ_PARALLEL (4) at a time.
#   scripts/fuzz.sh SECONDS [TARGET...]
# Inputs that crash, hang or break an expectation are kept in
# $ZT_FUZZ_FINDINGS/<target>/ (default build-fuzz/findings); the corpus
# grows in build-fuzz/corpus/<target>/.  Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}"
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_mol fuzz_skc fuzz_plt fuzz_sdf_analyse fuzz_sdf_import
                                     fuzz_rd_import fuzz_rxn_import fuzz_pdb_import
                                     fuzz_structure_command fuzz_formula fuzz_settings
                                     fuzz_database_open fuzz_azt fuzz_pickle)

source scripts/setup.sh
zt_install_packages
zt_install_fuzz_packages

build="$root/build-fuzz"
CC=clang CXX=clang++ zt_build_dir "$root" "$build" -DZT_FUZZ=ON -- \
  --target fuzzers --parallel "${ZT_FUZZ_JOBS:-4}"

# Fuzzing runs without leak checks (they need the slow unwinder, see
# scripts/lsan.supp, which costs four fifths of the speed); the corpus each
# target leaves is checked for leaks afterwards, input by input.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
# The targets' scratch files (databases they write for every input) in memory.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

samples=()
for f in /usr/share/RDKit/Data/NCI/first_200.props.sdf \
         /usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf \
         /usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf; do
  [ -f "$f" ] && samples+=("$f")
done
rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds" "${samples[@]}"
# The test files of the other import formats, and small PDB files.
mkdir -p "$build/seeds/pdb" "$build/seeds/rdf" "$build/seeds/rxn" "$build/seeds/azt"
cp "$root"/tests/data/*.rdf "$build/seeds/rdf/" 2>/dev/null || true
cp "$root"/tests/data/*.rxn "$build/seeds/rxn/" 2>/dev/null || true
cp "$root"/tests/data/*.pdb "$build/seeds/pdb/" 2>/dev/null || true
cp "$root"/tests/data/*.azt "$build/seeds/azt/" 2>/dev/null || true
find /usr/share/RDKit -iname '*.pdb' -size -16k 2>/dev/null | head -20 | xargs -r cp -t "$build/seeds/pdb/"

findings="${ZT_FUZZ_FINDINGS:-$build/findings}"
mkdir -p "$build/logs"

# The seed folder, the longest input each target makes up (0: as long as
# the longest seed) and the dictionary of tokens under fuzz/.
seed_of() {
  case "$1" in
    fuzz_mol) echo "mol 32768 structure" ;;
    fuzz_skc) echo "skc 32768 structure" ;;
    fuzz_plt) echo "plt 32768 structure" ;;
    fuzz_sdf_analyse | fuzz_sdf_import) echo "sdf 32768 structure" ;;
    fuzz_rd_import) echo "rdf 32768 structure" ;;
    fuzz_rxn_import) echo "rxn 32768 structure" ;;
    fuzz_pdb_import) echo "pdb 32768 none" ;;
    fuzz_structure_command) echo "command 4096 command" ;;
    fuzz_formula) echo "formula 256 none" ;;
    fuzz_settings) echo "settings 8192 none" ;;
    fuzz_database_open) echo "database 0 none" ;;
    fuzz_azt) echo "azt 32768 structure" ;;
    fuzz_pickle) echo "pickle 8192 none" ;;
    *) echo "unknown target $1" >&2; return 1 ;;
  esac
}

run_one() {
  local t="$1" seeds len words
  read -r seeds len words < <(seed_of "$t")
  mkdir -p "$build/corpus/$t" "$findings/$t"
  local dict=()
  [ -f "$root/fuzz/$words.dict" ] && dict=(-dict="$root/fuzz/$words.dict")
  # Forked runs go on after a finding; each finding is kept.
  "$build/$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -detect_leaks=0 \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len="$len" \
    -artifact_prefix="$findings/$t/" "${dict[@]}" \
    "$build/corpus/$t" "$build/seeds/$seeds" >"$build/logs/$t.log" 2>&1 || true
  ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=8:allocator_may_return_null=1" \
    "$build/$t" -runs=0 -detect_leaks=1 -timeout=60 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/$t/" "$build/corpus/$t" "$build/seeds/$seeds" \
    >"$build/logs/$t.leaks.log" 2>&1 || true
}
export -f run_one seed_of
export build findings seconds root

printf '%s\n' "${targets[@]}" | xargs -P "${ZT_FUZZ_PARALLEL:-4}" -I{} bash -c 'run_one {}'

# One line per target: executions, coverage, corpus and findings.
printf '%-20s %12s %8s %8s %8s %s\n' target executions cov ft corpus findings
for t in "${targets[@]}"; do
  last="$(grep -E '^#[0-9]+' "$build/logs/$t.log" | tail -1 || true)"
  execs="$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")"
  cov="$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")"
  ft="$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")"
  corp="$(find "$build/corpus/$t" -type f | wc -l)"
  found="$(find "$findings/$t" -type f | wc -l)"
  printf '%-20s %12s %8s %8s %8s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corp" "$found"
done
