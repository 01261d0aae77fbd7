#!/bin/sh
# Runs a test binary, and every process it starts, under Valgrind memcheck
# with one log per process, so that Valgrind's own lines never mix with what
# the tests read from their child processes. Prints each process's error
# summary and the whole log of any process with an error or a leak; fails if
# there is one.
#   memcheck.sh VALGRIND LOG_DIRECTORY BINARY [ARGUMENTS...]
valgrind=$1
logs=$2
shift 2
rm -rf "$logs" && mkdir -p "$logs" || exit 1
"$valgrind" --tool=memcheck --error-exitcode=1 --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  --trace-children=yes --num-callers=30 --log-file="$logs/%p.log" "$@"
status=$?
for log in "$logs"/*.log; do
  command=$(sed -n 's/^==[0-9]*== Command: //p' "$log")
  summary=$(sed -n 's/^==[0-9]*== ERROR SUMMARY: //p' "$log")
  echo "memcheck: $command: $summary"
  case $summary in
    "0 errors"*) ;;
    *) cat "$log"; status=1 ;;
  esac
done
exit $status
