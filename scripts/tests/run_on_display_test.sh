#!/usr/bin/env bash
# run_on_display: without a display it starts a virtual X server for the
# command, stops it when the command ends and passes the command's status
# on; with a display it starts nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/xvfb.sh"
passed=0
failed=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(
  unset DISPLAY
  run_on_display bash -c 'echo "$DISPLAY" > "$1"; exit 7' _ "$out/display"
)
status=$?
check "the command's status is passed on" test "$status" -eq 7
display=$(cat "$out/display" 2>/dev/null)
check "the command ran on a display of its own" test -n "$display"
n=${display#:}
check "its server is gone when the command ends" test ! -e "/tmp/.X11-unix/X$n" -a ! -e "/tmp/.X$n-lock"

(
  export DISPLAY=:4242
  run_on_display bash -c 'echo "$DISPLAY" > "$1"' _ "$out/given"
)
status=$?
check "a command on a given display succeeds" test "$status" -eq 0
check "a given display is used as it is" test "$(cat "$out/given")" = ":4242"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
