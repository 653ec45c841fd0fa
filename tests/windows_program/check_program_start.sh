#!/usr/bin/env bash
# Starts the Windows program under Wine (wine-run.sh STATE_DIR PROGRAM) and
# expects a run that cannot open its window to end as the entry promises:
# exit status 0 and exactly one line "Chyba: <text>" on standard error.
set -u
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$("$@" 2>"$err")
status=$?
fail=0
[ "$status" -eq 0 ] || { echo "exit status $status, expected 0"; fail=1; }
[ -z "$out" ] || { echo "unexpected standard output: $out"; fail=1; }
lines=$(wc -l <"$err")
if [ "$lines" -ne 1 ] || ! grep -q '^Chyba: .' "$err" || [ -n "$(tail -c1 "$err")" ]; then
    echo "standard error is not one line \"Chyba: …\":"
    cat "$err"
    fail=1
fi
[ "$fail" -eq 0 ] && echo "exit status 0, standard error: $(cat "$err")"
exit "$fail"
