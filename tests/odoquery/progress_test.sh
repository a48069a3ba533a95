#!/usr/bin/env bash
# The progress line of a long read: drawn on stderr when stderr is a console
# (a tmux pane here, which Wine makes the program's console), cleared at the
# end, and absent when stderr is redirected. Run by CTest with the build tree.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
run="$root/tools/wine-run $build/bin/odoquery.exe OdoSample.BigOrders --format csv --limit 300000"
work=$(mktemp -d)
socket=odoquery-progress-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# On a console: the line shows rows, the total and the rate while the rows go
# to a file.
tmux -L "$socket" new-session -d -x 150 -y 10 \
  "$run > $work/rows.csv; echo \$? > $work/exit; sleep 60"
seen=""
for _ in $(seq 1 600); do
  screen=$(tmux -L "$socket" capture-pane -p)
  if [ -z "$seen" ] && grep -Eq '^[0-9,]+ rows of 1,000,000, [0-9,]+ rows/s' <<<"$screen"; then
    seen=$(grep -E 'rows/s' <<<"$screen" | head -1)
  fi
  [ -f "$work/exit" ] && break
  sleep 0.1
done
[ -f "$work/exit" ] || fail "odoquery did not finish"
[ "$(cat "$work/exit")" = 0 ] || fail "odoquery exited with $(cat "$work/exit")"
[ -n "$seen" ] || fail "no progress line appeared on the console"
echo "seen on the console: $seen"
screen=$(tmux -L "$socket" capture-pane -p)
if grep -q 'rows/s' <<<"$screen"; then fail "the progress line was not cleared: $screen"; fi
[ "$(wc -l < "$work/rows.csv")" = 300001 ] || fail "the rows did not all reach the file"

# Redirected: not a byte on stderr.
$run > "$work/rows2.csv" 2> "$work/err.txt" || fail "odoquery failed when redirected"
[ ! -s "$work/err.txt" ] || fail "stderr got text when redirected: $(head -c 200 "$work/err.txt")"
echo "absent when stderr is redirected"

# The check's walk of a million rows: the line on the console, with stdout on
# the console too (the report comes after the walk), cleared before the report;
# absent when redirected.
check="$root/tools/wine-run $build/bin/odoquery.exe --check OdoQueryTest.Million"
rm -f "$work/exit"
tmux -L "$socket" kill-server 2>/dev/null || true
tmux -L "$socket" new-session -d -x 150 -y 30 "$check; echo \$? > $work/exit; sleep 60"
seen=""
for _ in $(seq 1 600); do
  screen=$(tmux -L "$socket" capture-pane -p)
  if [ -z "$seen" ] && grep -Eq '^[0-9,]+ rows of 1,000,000, [0-9,]+ rows/s' <<<"$screen"; then
    seen=$(grep -E 'rows/s' <<<"$screen" | head -1)
  fi
  [ -f "$work/exit" ] && break
  sleep 0.1
done
[ -f "$work/exit" ] || fail "the check did not finish"
[ "$(cat "$work/exit")" = 0 ] || fail "the check exited with $(cat "$work/exit")"
[ -n "$seen" ] || fail "no progress line appeared on the console during the check"
echo "seen on the console during the check: $seen"
screen=$(tmux -L "$socket" capture-pane -p)
if grep -q 'rows/s' <<<"$screen"; then fail "the check's progress line was not cleared: $screen"; fi
grep -q 'DbGetNRecords gives 1,000,000, the walk gave 1,000,000 row(s)' <<<"$screen" ||
  fail "the check's report is not on the console: $screen"
$check > "$work/check.txt" 2> "$work/err.txt" || fail "the check failed when redirected"
[ ! -s "$work/err.txt" ] || fail "stderr got text during the check when redirected: $(head -c 200 "$work/err.txt")"
echo "absent from the check when stderr is redirected"
