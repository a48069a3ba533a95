#!/usr/bin/env bash
# The README's example output is what the demo prints: runs tools/demo on the
# build tree and compares its output, line by line and without carriage
# returns, with the fenced block under "## What the demo shows". The trace's
# times differ from run to run and are compared as "[t]".
#
#   readme_test.sh BUILD_DIR
#
# With ODO_UPDATE_README set, writes the demo's output into that block instead.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
readme=$root/README.md
section='## What the demo shows'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

status=0
"$root/tools/demo" "$build" > "$work/raw" || status=$?
tr -d '\r' < "$work/raw" > "$work/actual"

# The block's first line number in the README, or nothing.
first=$(awk -v section="$section" '
  $0 == section { in_section = 1; next }
  in_section && /^## / { exit }
  in_section && /^```/ { print NR + 1; exit }' "$readme")
[ -n "$first" ] || fail "README.md has no fenced block under \"$section\""
last=$(awk -v first="$first" 'NR >= first && /^```/ { print NR - 1; exit }' "$readme")
[ -n "$last" ] || fail "the block under \"$section\" in README.md is not closed"

if [ -n "${ODO_UPDATE_README:-}" ]; then
  [ "$status" -eq 0 ] || { cat "$work/actual"; fail "a step of the demo ended with an exit status other than its own; README.md is left as it was"; }
  { head -n $((first - 1)) "$readme"; cat "$work/actual"; tail -n +$((last + 1)) "$readme"; } > "$work/readme"
  cp "$work/readme" "$readme"
  echo "wrote the demo's output into README.md, lines $first to $((first + $(wc -l < "$work/actual") - 1))"
  exit 0
fi

times='s/\[[0-9]+\.[0-9]+ ms\]/[t]/g'
sed -n "${first},${last}p" "$readme" | tr -d '\r' | sed -E "$times" > "$work/expected"
sed -E "$times" "$work/actual" > "$work/compared"

if ! cmp -s "$work/expected" "$work/compared"; then
  # The first line that differs, by its number in the README and in the output.
  read -r n < <(diff <(cat -n "$work/expected") <(cat -n "$work/compared") | awk '/^[<>]/ { print $2; exit }')
  expected=$(sed -n "${n}p" "$work/expected")
  actual=$(sed -n "${n}p" "$work/compared")
  [ "$n" -le "$(wc -l < "$work/expected")" ] || expected="(the block ends)"
  [ "$n" -le "$(wc -l < "$work/compared")" ] || actual="(the output ends)"
  echo "FAILED: the demo's output differs from README.md at line $((first + n - 1)) (line $n of the output):" >&2
  echo "  README: $expected" >&2
  echo "  demo:   $actual" >&2
  echo "(ODO_UPDATE_README=1 $0 $build writes the output into the README)" >&2
  exit 1
fi
[ "$status" -eq 0 ] || fail "a step of the demo ended with an exit status other than its own (tools/demo exited $status)"
echo "the demo prints the README's example output ($(wc -l < "$work/compared") lines)"
