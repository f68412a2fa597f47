#!/usr/bin/env bash
# Runs two lintrove-cli binaries side by side over the sample site (as files
# and over HTTP from 127.0.0.1) in every mode, and fails when their reports,
# outputs, settings files, standard output, standard error or exit statuses
# differ by one byte. Only the report's date line is left out of the
# comparison, with what changes from one run to the next by design: the
# clock in the JUnit and SARIF files, the sealed password's random nonce, and
# when the cache of answers kept each answer.
# Usage:
#   tests/identical/compare-cli.sh OLD-CLI NEW-CLI [WORK-DIR]
# A refactoring that changes no behaviour passes it; OLD-CLI is usually built
# once from the commit before it:
#   git worktree add /tmp/base <commit> && cmake -S /tmp/base -B /tmp/base/build -G Ninja \
#     -DLINTROVE_TESTS=OFF -DLINTROVE_GUI=OFF -DLINTROVE_BENCH=OFF && \
#     cmake --build /tmp/base/build --target lintrove-cli
# With LINKSITE_SERVE naming the build's linksite_serve, the generated site
# the million-link tests use (2,000 pages of 3 further addresses, some broken)
# is compared as well.
# OLD_ARGS and NEW_ARGS are given to each binary before a mode's own
# arguments: one binary run both ways compares two ways of running it,
#   OLD_ARGS='--jobs 1' NEW_ARGS='--jobs 8' tests/identical/compare-cli.sh CLI CLI
# (the Jobs a --save keeps is then left out of the comparison). ONLY, an
# extended regular expression, keeps the modes whose names it matches.
# compare-fixtures.py (make identical-fixtures OLD=PATH) is its sibling over
# the fixtures of the whole test suite: the runs of lintrove-cli the tests
# make and the sites the in-process tests serve, exported by the tests
# themselves with LINTROVE_EXPORT_FIXTURES and replayed here on 127.0.0.1.
set -u
old=$(realpath "$1")
new=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
work=${3:-$(mktemp -d /tmp/lintrove-identical.XXXXXX)}
mkdir -p "$work"
work=$(realpath "$work")
site=$work/site
run=$work/run
rm -rf "$site" "$work/out"
cp -r "$tree/examples/site" "$site"

# A page of the answers a plain file server never gives, and a list to import.
cat > "$site/extra.htm" <<'HTML'
<html><head><title>Extra</title></head><body>
<a href="index.htm">home</a> <a href="moved-301">301</a> <a href="moved-302">302</a>
<a href="moved-307">307</a> <a href="moved-308">308</a> <a href="loop">loop</a>
<a href="to-missing">to a missing page</a> <a href="error-500">500</a> <a href="gone">gone</a>
<a href="teapot">418</a> <a href="slow.htm">slow</a> <a href="login.htm">login</a>
<a href="about.htm#team">a fragment</a> <a href="about.htm#no-such-anchor">no anchor</a>
<img src="images/missing.png"> <a href="mailto:webmaster@example.org">mail</a>
<a href="http://127.0.0.1:9/closed">a closed port</a>
</body></html>
HTML
echo '<html><body><a href="index.htm">in</a></body></html>' > "$site/login.htm"

serve_log=$work/serve.log
rm -f "$work/port"
python3 "$here/serve.py" "$site" "$work/port" > "$serve_log" 2>&1 &
server=$!
linksite=
trap 'kill $server $linksite 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
web=http://127.0.0.1:$port

# Records begin at the first line that begins with '2'; each field ends with ';'.
printf 'id;address;\n2001;%s/index.htm;\n2002;%s/no-such.htm;\n2003;%s/moved-302;\n' \
  "$web" "$web" "$web" > "$work/links.csv"
printf '%s/index.htm\n# a comment\n%s/about.htm\nhttp://localhost:%s/contact.htm\n' "$web" "$web" "$port" \
  > "$work/starts.txt"
printf 'exclude .*/gallery\\.htm\nremap (.*)/moved-301 $1/index.htm\n' > "$work/rules.txt"

generated=
if [ -n "${LINKSITE_SERVE:-}" ]; then
  rm -f "$work/linksite"
  "$LINKSITE_SERVE" 2000 3 > "$work/linksite" &
  linksite=$!
  for _ in $(seq 100); do [ -s "$work/linksite" ] && break; sleep 0.1; done
  generated=$(head -n 1 "$work/linksite")
fi

# name | environment | arguments (ADDRESS is the start) | start
modes=(
  "local|-|ADDRESS|$site"
  "local-everything|-|--everything ADDRESS|$site"
  "local-images|-|--everything --image-sizes ADDRESS|$site"
  "local-fragments|-|--everything --fragments ADDRESS|$site"
  "local-no-css|-|--no-css --everything ADDRESS|$site/index.htm"
  "local-outputs|-|--json q.json --json-images --sarif q.sarif --junit q.xml --markdown q.md --image-sizes ADDRESS|$site"
  "local-baseline|-|--baseline $work/base-local.json --json q.json --sarif q.sarif --markdown q.md ADDRESS|$site"
  "local-print|-|--print --quiet --everything ADDRESS|$site"
  "local-save|-|--save --everything --no-css --connections 2 --fragments ADDRESS|$site"
  "local-read-only|-|--read-only-settings --everything ADDRESS|$site"
  "local-root|-|--root-dir $site --site-url http://www.example.org/ --clean-urls --everything ADDRESS|$site/news"
  "local-french|LANG=fr_FR.UTF-8|--everything --fragments --json q.json --sarif q.sarif --junit q.xml --markdown q.md ADDRESS|$site"
  "http|-|ADDRESS|$web/extra.htm"
  "http-everything|-|--everything --image-sizes --fragments ADDRESS|$web/extra.htm"
  "http-one|-|--connections 1 --everything --external-links ADDRESS|$web/extra.htm"
  "http-outputs|-|--everything --json q.json --json-images --sarif q.sarif --junit q.xml --markdown q.md --image-sizes --fragments ADDRESS|$web/extra.htm"
  "http-baseline|-|--baseline $work/base-http.json --json q.json --junit q.xml ADDRESS|$web/extra.htm"
  "http-policy|-|--accept 404,410 --warn broken --exclude-302 --everything --json q.json ADDRESS|$web/extra.htm"
  "http-rules|-|--rules $work/rules.txt --exclude .*/slow\\.htm --everything --sarif q.sarif ADDRESS|$web/extra.htm"
  "http-soft404|-|--soft-404 --strict --everything ADDRESS|$web/"
  "http-login|LINTROVE_PASSWORD=secret|--user editor --everything ADDRESS|$web/login.htm"
  "http-level|-|--max-level 1 --external-links --timeout 5 --everything ADDRESS|$web/extra.htm"
  "http-french|LANG=fr_FR.UTF-8|--everything --markdown q.md --junit q.xml ADDRESS|$web/extra.htm"
  "list|-|--everything --json q.json ADDRESS|$work/links.csv#1"
  "start-list|-|--start-list $work/starts.txt --everything --json q.json|-"
  "shard|-|--start-list $work/starts.txt --shard 1/2 --json q.json --sarif q.sarif|-"
  "cache|-|--cache cache.bin --everything --json q.json ADDRESS|$web/extra.htm"
  "no-cache|-|--no-cache --everything ADDRESS|$site"
  "bare-host|-|--everything ADDRESS|127.0.0.1:$port/about.htm"
  "help|-|--help|-"
  "version|-|--version|-"
  "bad-option|-|--no-such-option ADDRESS|$site"
  "no-address|-|--everything|-"
  "two-outputs|-|--json same.out --sarif same.out ADDRESS|$site"
  "missing-baseline|-|--baseline $work/none.json ADDRESS|$site"
  "save-read-only|-|--save --read-only-settings ADDRESS|$site"
  "bad-number|-|--connections many ADDRESS|$site"
  "bad-rule|-|--exclude ( ADDRESS|$site"
  "missing-list|-|ADDRESS|$work/no-such.csv#1"
  "missing-file|-|--everything ADDRESS|$site/no-such.htm"
  "french-error|LANG=fr_FR.UTF-8|--no-such-option ADDRESS|$site"
)

if [ -n "$generated" ]; then
  modes+=("generated|-|--json q.json --sarif q.sarif --junit q.xml --markdown q.md ADDRESS|$generated"
          "generated-one|-|--connections 1 --everything ADDRESS|$generated")
fi

# Runs one binary in one mode: everything it leaves lands in out/WHICH/NAME.
run_mode() {
  local bin=$1 which=$2 name=$3 envs=$4 args=$5 start=$6
  local dest=$work/out/$which/$name
  rm -rf "$run"; mkdir -p "$run/home" "$dest"
  printf '[Init]\nLogNumber=3\n[UrlList]\nurl1=%s\nUrlNumber=1\n' "$web/" > "$run/settings.ini"
  local argv=()
  local extra=${OLD_ARGS:-}
  [ "$which" = new ] && extra=${NEW_ARGS:-}
  # The help, the version and the errors of the command line take none.
  case $name in help|version|bad-option|no-address|bad-number|bad-rule|french-error) extra= ;; esac
  for a in $extra; do argv+=("$a"); done
  for a in $args; do
    if [ "$a" = ADDRESS ]; then argv+=("$start"); else argv+=("$a"); fi
  done
  local env_args=(HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" LANG=C.UTF-8 LC_ALL=
                  no_proxy='*' http_proxy= https_proxy= LINTROVE_SETTINGS_READONLY= LINTROVE_PASSWORD=)
  [ "$envs" != - ] && env_args+=("$envs")
  (cd "$run" && env "${env_args[@]}" timeout 120 "$bin" --settings "$run/settings.ini" "${argv[@]}" \
     > "$dest/stdout" 2> "$dest/stderr" < /dev/null; echo $? > "$dest/status")
  # The report's first line says when it was written, also where --print
  # shows it.
  sed -i -E '1s/^(Lintrove [^ ]* report), .*$/\1, DATE/' "$dest/stdout"
  for f in "$run"/*; do
    [ -f "$f" ] || continue
    case $f in
      *.LOG) sed '1s/, .*$/, DATE/' "$f" > "$dest/$(basename "$f")" ;;
      # The cache of answers: each answer's entry with the time it was kept
      # left out, in an order of their own (the file keeps them by age).
      */cache.bin) python3 -c '
import sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
blocks, cur = [], None
for line in lines[1:]:
    f = line.split("\t")
    if f[0] == "U":
        f[2] = "TIME"
        cur = ["\t".join(f)]
        blocks.append(cur)
    elif f[0] == "R" and cur is not None:
        cur.append(line)
    elif line:
        cur = None
        blocks.append([line])
print(lines[0])
print("\n".join(sorted("\n".join(b) for b in blocks)))' "$f" > "$dest/$(basename "$f")" ;;
      *) sed -E -e 's/ (time|timestamp)="[^"]*"/ \1="TIME"/g' -e 's/"(start|end)TimeUtc": "[^"]*"/"\1TimeUtc": "TIME"/g' \
                -e 's/"elapsed_seconds": [0-9.e+-]+/"elapsed_seconds": TIME/' \
                -e 's/^szPass=enc1:.+$/szPass=enc1:SEALED/' "$f" > "$dest/$(basename "$f")"
         [ -n "${OLD_ARGS:-}${NEW_ARGS:-}" ] && sed -i '/^Jobs=/d' "$dest/$(basename "$f")" ;;
    esac
  done
}

# Each baseline is an earlier run's JSON, made once by the old binary.
run_mode "$old" base base-local - "--json q.json ADDRESS" "$site"
cp "$work/out/base/base-local/q.json" "$work/base-local.json"
run_mode "$old" base base-http - "--json q.json ADDRESS" "$web/extra.htm"
cp "$work/out/base/base-http/q.json" "$work/base-http.json"

failed=0
compared=0
for mode in "${modes[@]}"; do
  IFS='|' read -r name envs args start <<< "$mode"
  [ -n "${ONLY:-}" ] && ! [[ $name =~ ^(${ONLY})$ ]] && continue
  compared=$((compared + 1))
  run_mode "$old" old "$name" "$envs" "$args" "$start"
  run_mode "$new" new "$name" "$envs" "$args" "$start"
  if diff -r "$work/out/old/$name" "$work/out/new/$name" > "$work/out/$name.diff"; then
    printf 'same     %-18s exit %s, %s files\n' "$name" "$(cat "$work/out/old/$name/status")" \
      "$(ls "$work/out/old/$name" | wc -l)"
  else
    failed=1
    printf 'DIFFERS  %-18s\n' "$name"
    head -n 20 "$work/out/$name.diff"
  fi
done
[ $failed = 0 ] && echo "identical: ${compared} modes" || echo "the binaries differ; the runs are in $work/out"
exit $failed
