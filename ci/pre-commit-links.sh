#!/bin/bash
# The pre-commit hook: checks the local links of every HTML file named, with
# their #fragments and without any external link, so that it stays fast and
# needs no network. Settings are only read; the reports go to a folder of
# their own, and the one of a file that fails is shown. Exits 1 when a file
# has a broken link, 2 when lintrove-cli could not run.
#
#   LINTROVE_PROGRAM  lintrove-cli to run (default: the one on PATH)
set -uo pipefail

program=${LINTROVE_PROGRAM:-lintrove-cli}
command -v "$program" >/dev/null ||
  { echo "lintrove pre-commit hook: $program is not installed (see the README)" >&2; exit 2; }
[ $# -gt 0 ] || exit 0

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
here=$PWD
result=0
for file in "$@"; do
  case "$file" in /*) path=$file ;; *) path=$here/$file ;; esac
  [ -f "$path" ] || continue  # a file deleted by the commit
  (cd "$work" && "$program" --read-only-settings --quiet --print --no-external-links --fragments \
    -- "$path") > "$work/report.txt" 2> "$work/errors.txt"
  status=$?
  if [ "$status" != 0 ]; then
    echo "$file:" >&2
    cat "$work/errors.txt" "$work/report.txt" >&2
    [ "$status" -gt "$result" ] && result=$status
  fi
done
exit "$result"
