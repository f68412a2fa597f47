#!/bin/bash
# A documentation tree checked from disk: lintrove-cli with --jobs 1 and with
# --jobs N, and an older lintrove-cli when one is given, RUNS times each;
# prints each run and the medians of wall time, user and system CPU and peak
# RSS. The tree is read once before, so every run reads it from the page
# cache.
#
#   bench/local_tree.sh [OLD-LINTROVE-CLI]
#
# Variables: CLI (build/default/lintrove-cli), DOCTREE (Boost's HTML
# documentation, from Debian's libboost1.81-doc: apt-get install
# libboost1.81-doc), START (its index.html), JOBS ("1 8"), RUNS (5). An old
# binary without --read-only-settings is given a settings file of its own.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${CLI:-$here/../build/default/lintrove-cli}")
old=${1:-}
tree=${DOCTREE:-/usr/share/doc/libboost1.81-doc/doc/html}
start=${START:-$tree/index.html}
jobs=${JOBS:-1 8}
runs=${RUNS:-5}
if [ ! -f "$start" ]; then
  echo "no $start: apt-get install libboost1.81-doc, or give DOCTREE and START" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[Init]\n' > "$work/settings.ini"
find "$tree" -type f -exec cat {} + > /dev/null
echo "$(find "$tree" -name '*.htm*' | wc -l) pages, $(du -sh "$tree" | cut -f1) in $tree; $(nproc) cores"

# One binary RUNS times: each run's figures, then their medians.
measure() {
  local name=$1
  shift
  local times=()
  for _ in $(seq "$runs"); do
    (cd "$work" && XDG_CONFIG_HOME="$work/config" /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
       "$@" --quiet "$start" > /dev/null 2>&1) || true
    times+=("$(tail -1 "$work/time")")
  done
  printf '%s\n' "${times[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
for r in rows:
    print("   run  %.2f s wall  %.2f s user  %.2f s sys  %6d KiB" % tuple(r))
m = [statistics.median(c) for c in zip(*rows)]
print("%-14s median %.2f s wall  %.2f s user  %.2f s sys  %6d KiB peak RSS" % (sys.argv[1], *m))' "$name"
}

[ -n "$old" ] && measure old "$(realpath "$old")" --settings "$work/settings.ini"
for j in $jobs; do
  measure "--jobs $j" "$cli" --read-only-settings --jobs "$j"
done
