#!/bin/bash
# The cache of answers: each case is run twice, the second run with the first
# run's cache, and the wall times and the body bytes the server sent are
# compared. Needs root: it runs itself again inside `unshare -n`, where only
# loopback exists.
#
#   bench/cache_bench.sh [LINTROVE_CLI]
#
# Each case prints a run without the cache, the first run (which writes the
# cache) and the second (which uses it), then the second against the first.
# Cases:
#   http   the generated site (gen_site.py, PAGES pages) over HTTP behind
#          slow_server.py (DELAY_MS per answer, ETag and Last-Modified, 304s)
#   local  the same site's folder as local files with --external-links: its
#          absolute links go to the same server as outside addresses
#   boost  a local copy of DOCTREE (default /usr/share/doc/libboost1.81-doc,
#          from its doc/html/index.html), when it is there (apt-get install
#          libboost1.81-doc)
# Variables: BENCH (../shared/bench beside the tree), BENCH_WORK (the work
# folder), PAGES (2000), PORT (8089), DELAY_MS (20), CASES ("http local boost").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-${LINTROVE_CLI:-$here/../build/default/lintrove-cli}}")
bench=${BENCH:-$(realpath "$here/../../../shared/bench" 2>/dev/null || echo /work/shared/bench)}
work=${BENCH_WORK:-${TMPDIR:-/tmp}/lintrove-cache-bench}
pages=${PAGES:-2000}
port=${PORT:-8089}
delay=${DELAY_MS:-20}
cases=${CASES:-http local boost}
doctree=${DOCTREE:-/usr/share/doc/libboost1.81-doc}

if [ -z "${CACHE_BENCH_INSIDE:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "cache_bench.sh: needs root (unshare -n)" >&2; exit 2; }
  exec env CACHE_BENCH_INSIDE=1 unshare -n "$0" "$cli"
fi
ip link set lo up

mkdir -p "$work"
site="$work/site-$pages"
[ -f "$site/site/index.htm" ] || python3 "$bench/gen_site.py" --pages "$pages" --port "$port" --out "$site" >/dev/null
log="$work/access.log"
: >"$log"
python3 "$bench/slow_server.py" --port "$port" --dir "$site/site" --redirects "$site/redirects.tsv" \
  --delay-ms "$delay" --access-log "$log" --pidfile "$work/server.pid" >/dev/null 2>&1 &
trap 'kill "$(cat "$work/server.pid" 2>/dev/null)" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done

# Body bytes the server sent for the requests logged since `from` (a line
# number): each 200's file length, each 404's page.
body_bytes() {
  python3 - "$log" "$1" "$site/site" <<'EOF'
import os, sys, urllib.parse
log, start, root = sys.argv[1], int(sys.argv[2]), sys.argv[3]
total = 0
with open(log) as f:
    for n, line in enumerate(f):
        if n < start:
            continue
        parts = line.split()
        if len(parts) < 3:
            continue
        path, status = urllib.parse.unquote(parts[1].split("?")[0]), parts[2]
        if status == "200":
            full = os.path.join(root, path.lstrip("/"))
            if os.path.isdir(full):
                full = os.path.join(full, "index.htm")
            total += os.path.getsize(full) if os.path.isfile(full) else 0
        elif status == "404":
            total += 76
print(total)
EOF
}

# One run: wall seconds, requests and body bytes, on one line.
run() {
  local name=$1 cache=$2 start=$3
  shift 3
  local from t0 t1 requests
  from=$(wc -l <"$log")
  mkdir -p "$work/run-$name"
  t0=$(date +%s.%N)
  (cd "$work/run-$name" && "$cli" --settings "$work/run-$name/LINTROVE.INI" --image-sizes --quiet \
    --cache "$cache" "$@" "$start" >/dev/null 2>&1) || true
  t1=$(date +%s.%N)
  requests=$(($(wc -l <"$log") - from))
  printf '%s\t%.2f\t%d\t%d\n' "$name" "$(echo "$t1 - $t0" | bc)" "$requests" "$(body_bytes "$from")"
}

# Both runs of a case, and their ratios.
pair() {
  local name=$1
  shift
  local cache="$work/$name.cache"
  rm -f "$cache" "$cache.bad"
  local cold warm
  # A run without the cache first, for comparison.
  run "$name-plain" "$cache" "$@" --no-cache
  cold=$(run "$name-cold" "$cache" "$@")
  warm=$(run "$name-warm" "$cache" "$@")
  echo "$cold"
  echo "$warm"
  python3 - "$cold" "$warm" <<'EOF'
import sys
c, w = (line.split("\t") for line in sys.argv[1:3])
ratio = lambda a, b: float(a) / float(b) if float(b) else 0.0
print(f"{w[0].rsplit('-', 1)[0]}: wall {ratio(w[1], c[1]):.3f} x, bytes {ratio(w[3], c[3]):.3f} x")
EOF
}

printf 'case\twall s\trequests\tbody bytes\n'
for c in $cases; do
  case $c in
    http) pair http "http://127.0.0.1:$port/" ;;
    local) pair local "$site/site/index.htm" --external-links ;;
    boost)
      if [ -d "$doctree" ]; then
        [ -d "$work/boost" ] || cp -rL "$doctree" "$work/boost"
        pair boost "$work/boost/doc/html/index.html"
      else
        echo "boost: $doctree is not there (apt-get install libboost1.81-doc)"
      fi
      ;;
  esac
done
