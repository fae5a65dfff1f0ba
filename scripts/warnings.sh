#!/usr/bin/env bash
# The compiler launcher of every build (CMakeLists.txt puts it in front of
# ccache and the compiler): runs one compile and passes its messages on.
# A compile that warns keeps its warnings beside its object, in
# <object>.warnings; with ZT_WARNINGS=error (./test.sh, scripts/sanitize.sh)
# it fails instead and leaves no object.  A compile without warnings removes
# the object's old note, so that a build folder shared by a lenient and a
# strict build knows which objects were made with warnings (zt_build_dir
# compiles those again before a strict build).  Warnings in system headers
# (Qt, RDKit, Boost) are not printed by the compiler, so only the project's
# own code counts.
set -u
object=""
previous=""
for arg in "$@"; do
  [ "$previous" = "-o" ] && object="$arg"
  previous="$arg"
done
# A compile without an object (a probe of CMake's) runs as it is.
[ -n "$object" ] || exec "$@"
# The messages are kept beside the object, not in the temporary folder,
# so that a missing or full TMPDIR cannot fail a compile.
messages="$object.messages"
mkdir -p "$(dirname "$object")"
"$@" 2>"$messages"
rc=$?
cat "$messages" >&2
if [ "$rc" -eq 0 ] && grep -q 'warning:' "$messages"; then
  if [ "${ZT_WARNINGS:-}" = error ]; then
    echo "error: warnings are errors in this build (ZT_WARNINGS=error): $object" >&2
    rm -f "$object" "$object.warnings"
    rc=1
  else
    cp "$messages" "$object.warnings"
  fi
else
  rm -f "$object.warnings"
fi
rm -f "$messages"
exit "$rc"
