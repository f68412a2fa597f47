#!/bin/bash
# The CI action's check: runs lintrove-cli on the target with the options
# given, writes the SARIF, puts the Markdown summary in the job summary and
# keeps this run's result as the next run's baseline. Settings are only read,
# so the verdict is that of the options given, whatever ran before.
#
#   LINTROVE_PROGRAM          lintrove-cli to run (default: the one on PATH)
#   LINTROVE_TARGET           the folder, HTML file or address to check
#   LINTROVE_OPTIONS          more options, split at blanks (never run by a shell)
#   LINTROVE_SETTINGS         a settings file kept in the repository (optional)
#   LINTROVE_SARIF            where the SARIF goes (optional)
#   LINTROVE_BASELINE         the baseline kept between runs (optional): used
#                             when it is there, so that only new failures fail
#   LINTROVE_UPDATE_BASELINE  "true": this run's result becomes the baseline
#                             when the run passed (a fixed failure leaves it),
#                             or when there was none (the first run takes in
#                             the failures the site already had)
#   LINTROVE_CACHE            the cache of answers kept between runs (optional;
#                             given to lintrove-cli when it has --cache)
#   LINTROVE_WORK             a folder for the report and the run's files
#
# The step itself succeeds, so that the SARIF is uploaded whatever the result;
# $GITHUB_OUTPUT gets exit-code (lintrove-cli's), report, sarif,
# baseline-written and cache-written, and the action's last step fails the job on a non-zero
# exit code.
set -uo pipefail

die() { echo "lintrove action: $*" >&2; exit 2; }

program=${LINTROVE_PROGRAM:-lintrove-cli}
target=${LINTROVE_TARGET:-}
[ -n "$target" ] || die "no target given"
work=${LINTROVE_WORK:-${RUNNER_TEMP:-/tmp}/lintrove}
mkdir -p "$work" || die "cannot make $work"
here=$PWD

absolute() { case "$1" in /*) echo "$1" ;; *) echo "$here/$1" ;; esac; }

args=(--read-only-settings)
if [ -n "${LINTROVE_SETTINGS:-}" ]; then
  args+=(--settings "$(absolute "$LINTROVE_SETTINGS")")
fi
if [ -n "${LINTROVE_OPTIONS:-}" ]; then
  read -r -a extra <<< "$LINTROVE_OPTIONS"
  args+=("${extra[@]}")
fi
sarif=
if [ -n "${LINTROVE_SARIF:-}" ]; then
  sarif=$(absolute "$LINTROVE_SARIF")
  args+=(--sarif "$sarif")
fi
baseline=
if [ -n "${LINTROVE_BASELINE:-}" ]; then
  baseline=$(absolute "$LINTROVE_BASELINE")
  [ -f "$baseline" ] && args+=(--baseline "$baseline")
fi
cache=
if [ -n "${LINTROVE_CACHE:-}" ] && "$program" --help 2>/dev/null | grep -q -- '--cache FILE'; then
  cache=$(absolute "$LINTROVE_CACHE")
  mkdir -p "$(dirname "$cache")"
  args+=(--cache "$cache")
fi
json=$work/result.json
markdown=$work/summary.md
rm -f "$json" "$markdown"
# The images are in the JSON too, so that a broken image is known next time.
args+=(--json "$json" --json-images --markdown "$markdown")

# A local target is taken from the checkout; an address is passed as it is.
case "$target" in
  *://*) ;;
  *) target=$(absolute "$target") ;;
esac

# The report goes to the work folder: the checkout gets nothing but the
# outputs asked for.
(cd "$work" && "$program" "${args[@]}" -- "$target") 2> "$work/stderr.txt"
status=$?
cat "$work/stderr.txt" >&2
report=$(grep -o 'lintrv[0-9][0-9]\.LOG' "$work/stderr.txt" | tail -n 1 || true)
if [ -z "$report" ]; then
  # shellcheck disable=SC2012  # the names are lintrvNN.LOG only
  report=$(cd "$work" && ls -t lintrv??.LOG 2>/dev/null | head -n 1)
fi

if [ -f "$markdown" ] && [ -n "${GITHUB_STEP_SUMMARY:-}" ]; then
  cat "$markdown" >> "$GITHUB_STEP_SUMMARY"
fi

written=false
# A new failure never enters the baseline, and a run that could not finish
# (2) leaves it as it was.
if [ -n "$baseline" ] && [ "${LINTROVE_UPDATE_BASELINE:-true}" = true ] && [ -f "$json" ] &&
   { [ "$status" = 0 ] || { [ "$status" = 1 ] && [ ! -f "$baseline" ]; }; }; then
  mkdir -p "$(dirname "$baseline")" && cp "$json" "$baseline" && written=true
fi

if [ -n "${GITHUB_OUTPUT:-}" ]; then
  {
    echo "exit-code=$status"
    echo "report=${report:+$work/$report}"
    echo "sarif=$([ -n "$sarif" ] && [ -f "$sarif" ] && echo "$sarif")"
    echo "baseline-written=$written"
    echo "cache-written=$([ -n "$cache" ] && [ -f "$cache" ] && echo true || echo false)"
  } >> "$GITHUB_OUTPUT"
fi
exit 0
