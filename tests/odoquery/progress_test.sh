#!/usr/bin/env bash
# The progress line of a long read, and of the check's walk: drawn on stderr
# when stderr is a console (a tmux pane here, which Wine makes the program's
# console), cleared at the end, and absent when stderr is redirected. Run by
# CTest with the build tree.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
odoquery="$root/tools/wine-run $build/bin/odoquery.exe"
work=$(mktemp -d)
# Each pane gets a tmux server of its own: a server that was just told to end
# may still hold its socket, and a new session there fails with "server exited
# unexpectedly".
panes=0
socket=""
cleanup() {
  for n in $(seq 1 "$panes"); do tmux -L "odoquery-progress-$$-$n" kill-server 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# on_console WHAT COMMAND: runs COMMAND in a pane of its own, and fails unless
# it ends with 0 after a progress line of a million rows showed and left the
# pane clear of it; the pane is then in $screen.
on_console() {
  local what=$1 command=$2 seen=""
  rm -f "$work/exit"
  [ -z "$socket" ] || tmux -L "$socket" kill-server 2>/dev/null || true
  panes=$((panes + 1))
  socket=odoquery-progress-$$-$panes
  tmux -L "$socket" new-session -d -x 150 -y 30 "$command; echo \$? > $work/exit; sleep 60"
  for _ in $(seq 1 600); do
    screen=$(tmux -L "$socket" capture-pane -p)
    if [ -z "$seen" ] && grep -Eq '^[0-9,]+ rows of 1,000,000, [0-9,]+ rows/s' <<<"$screen"; then
      seen=$(grep -E 'rows/s' <<<"$screen" | head -1)
    fi
    [ -f "$work/exit" ] && break
    sleep 0.1
  done
  [ -f "$work/exit" ] || fail "$what did not finish"
  [ "$(cat "$work/exit")" = 0 ] || fail "$what exited with $(cat "$work/exit")"
  [ -n "$seen" ] || fail "no progress line appeared on the console during $what"
  echo "seen on the console during $what: $seen"
  screen=$(tmux -L "$socket" capture-pane -p)
  if grep -q 'rows/s' <<<"$screen"; then fail "the progress line of $what was not cleared: $screen"; fi
}

# redirected WHAT COMMAND: COMMAND with stdout to a file and stderr to another,
# which must stay empty.
redirected() {
  $2 > "$work/out" 2> "$work/err.txt" || fail "$1 failed when redirected"
  [ ! -s "$work/err.txt" ] || fail "stderr got text during $1 when redirected: $(head -c 200 "$work/err.txt")"
  echo "absent from $1 when stderr is redirected"
}

# A read shows the rows, the total and the rate while the rows go to a file.
read="$odoquery OdoSample.BigOrders --format csv --limit 300000"
on_console "the read" "$read > $work/rows.csv"
[ "$(wc -l < "$work/rows.csv")" = 300001 ] || fail "the rows did not all reach the file"
redirected "the read" "$read"

# The check shows its walk with stdout on the console too: its report comes
# after the walk, once the line is cleared.
check="$odoquery --check OdoQueryTest.Million"
on_console "the check" "$check"
grep -q 'DbGetNRecords gives 1,000,000, the walk gave 1,000,000 row(s)' <<<"$screen" ||
  fail "the check's report is not on the console: $screen"
redirected "the check" "$check"
