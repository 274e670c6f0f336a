#!/usr/bin/env bash
# screenshot.sh APP FILE: starts APP, waits for its first present (the
# "primer-present" timing milestone on standard error), saves a PNG of its
# window to FILE and ends the program.
set -euo pipefail
app=$1 shot=$2
log=$(mktemp)
SORVANE_TIMING=1 "$app" 2>"$log" &
pid=$!
for _ in $(seq 1 600); do
  grep -q 'primer-present' "$log" && break
  kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.05
done
sleep 0.3
win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
if [[ -n "$win" ]]; then
  import -window "$win" "$shot"
else
  import -window root "$shot"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
rm -f "$log"
echo "screenshot: $shot"
