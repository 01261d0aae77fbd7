#!/bin/sh
# Compiler launcher of the cuda backend: runs one nvcc compilation (given as
# the arguments, with -Xptxas=-v among them) and keeps, next to its object
# file OBJ, what tools/check_gpu_code.py reads:
#   OBJ.ptxas  ptxas's resource report (registers, stack frame, spills) of
#              every function compiled into OBJ;
#   OBJ.ptx    the PTX of OBJ.
# The report lines are left out of the compiler's own output; everything
# else nvcc prints (warnings, errors) passes through, and its exit status is
# the launcher's.
obj=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && obj=$arg
  prev=$arg
done
if [ -z "$obj" ]; then
  exec "$@"
fi
keep=$(mktemp -d "${obj}.keep.XXXXXX") || exit 1
log="$keep/stderr"
"$@" --keep --keep-dir "$keep" 2>"$log"
status=$?
grep -v -e '^ptxas info' -e '^ *[0-9]* bytes stack frame' "$log" >&2
if [ "$status" -eq 0 ]; then
  grep -e '^ptxas info' -e '^ *[0-9]* bytes stack frame' "$log" >"${obj}.ptxas"
  cat "$keep"/*.ptx >"${obj}.ptx" 2>/dev/null || : >"${obj}.ptx"
else
  rm -f "${obj}.ptxas" "${obj}.ptx"
fi
rm -rf "$keep"
exit "$status"
