#!/usr/bin/env bash
# Holds every source file to the order of layers written at the top of a
# CMakeLists.txt, in lines of the form
#   #   layer: NAME [NAME ...]
# bottom to top.  A NAME is a folder, or (without its extension) a file
# directly in the CMakeLists' folder.  A file may include its own layer's
# headers and those of the layers below; names on one line stand side by
# side and include neither each other nor anything above.
#
# Two orders are held: the program's folders (CMakeLists.txt) and the
# engine's own (engine/CMakeLists.txt).  The program's folders also see only
# the engine's public headers, those directly in engine/; its inner folders
# are for the engine itself (tests, benchmarks and fuzz targets may reach
# them).  Prints every include against these rules and fails when there is
# one.
set -euo pipefail
cd "$(dirname "$0")/.."

check() {
  local dir=$1 prefix=$2
  awk -v dir="$dir" -v prefix="$prefix" '
    # The order, from the CMakeLists comment.
    FNR == NR {
      if ($0 ~ /^#[ \t]+layer:/) {
        sub(/^#[ \t]+layer:[ \t]*/, "")
        ++rank
        for (i = 1; i <= NF; ++i) level[$i] = rank
      }
      next
    }
    FNR == 1 {
      file = FILENAME
      rel = dir == "." ? file : substr(file, length(dir) + 2)
      own = rel
      # A file beside the CMakeLists is named without its extension.
      if (own !~ /\//) sub(/\.[a-z]+$/, "", own)
      sub(/\/.*/, "", own)
      if (!(own in level)) {
        if (!(own in unplaced)) printf "%s: %s is in no layer of %s/CMakeLists.txt\n", file, own, dir
        unplaced[own] = 1
        bad = 1
      }
    }
    index($0, "#include \"" prefix) == 1 {
      target = substr($0, length("#include \"" prefix) + 1)
      sub(/".*/, "", target)
      if (target !~ /\//) sub(/\.[a-z]+$/, "", target)
      sub(/\/.*/, "", target)
      if (!(target in level)) next          # not one of this order: outside it
      if (!(own in level) || target == own) next
      if (level[target] < level[own]) next
      printf "%s:%d: %s includes %s%s, which is %s it\n", file, FNR, own, prefix, target,
             level[target] == level[own] ? "beside" : "above"
      bad = 1
    }
    END { exit bad }
  ' "$dir/CMakeLists.txt" "${@:3}"
}

files_of() {
  find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) | sort
}

status=0
# The engine: every file under engine/.
mapfile -t files < <(files_of engine)
check engine "engine/" "${files[@]}" || status=1
# The program's folders; tests, benchmarks and fuzz targets stand above all.
mapfile -t tops < <(sed -n 's/^#[ \t]*layer:[ \t]*//p' CMakeLists.txt | tr ' ' '\n' | grep -v '^$')
mapfile -t files < <(files_of "${tops[@]}")
check . "" "${files[@]}" || status=1
# Outside the engine, its public headers only.
mapfile -t outside < <(printf '%s\n' "${files[@]}" | grep -v '^engine/')
if inner=$(grep -Hn '^#include "engine/[^"/]*/' "${outside[@]}"); then
  printf '%s\n' "$inner" | sed 's/$/: an engine internal; include a public header of engine\/ instead/'
  status=1
fi
[ $status -eq 0 ] && echo "layers: every include follows the order"
exit $status
