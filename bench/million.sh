#!/bin/sh
# The million-link benchmark: a generated site of PAGES pages with LEAVES
# further addresses each (5 % of the added addresses broken) served from
# memory on 127.0.0.1, crawled whole by lintrove-cli with the default
# settings; prints wall time, CPU, peak RSS and the bytes per queued address
# beyond a 16 MiB base. Run from the build directory:
#   ../../bench/million.sh [PAGES [LEAVES [CLI OPTIONS...]]]
# (250000 3 is the million-link site; 62500 3 its quarter.)
set -eu
pages=${1:-250000}
leaves=${2:-3}
[ $# -ge 2 ] && shift 2 || shift $#
work=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
./linksite_serve "$pages" "$leaves" > "$work/url" &
server=$!
while [ ! -s "$work/url" ]; do sleep 0.1; done
url=$(cat "$work/url")
cd "$work"
XDG_CONFIG_HOME="$work/config" /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
  "$OLDPWD/lintrove-cli" -q --read-only-settings "$@" "$url" || true
read -r wall user sys rss <<EOF2
$(tail -1 "$work/time")
EOF2
addresses=$(( pages + pages * leaves ))
echo "addresses $addresses  wall ${wall} s  cpu $(echo "$user + $sys" | bc) s  peak RSS $rss KiB" \
  "  bytes/address beyond 16 MiB: $(( (rss * 1024 - 16777216) / addresses ))"
