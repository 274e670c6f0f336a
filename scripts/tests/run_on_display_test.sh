#!/usr/bin/env bash
# run_on_display: without a display it starts a virtual X server for the
# command, stops it when the command ends (also after Ctrl-C, once the
# command has ended) and passes the command's status on; with a display it
# starts nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/xvfb.sh"
source "$root/scripts/tests/check.sh"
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

# Ctrl-C: the terminal interrupts its foreground process group, here a job
# of its own. The command ends first, on a server that is still up; then
# the server is stopped and the command's status passed on: its own exit
# code when it ends by itself at the interrupt, the interrupt's when it
# does not handle it.
cat > "$out/program" <<'PROGRAM'
# program DIR: writes whether its display answers when interrupted, then ends with 5.
trap 'xdpyinfo >/dev/null 2>&1 && echo up > "$1/at-interrupt"; kill "$sleeper"; exit 5' INT
echo "$DISPLAY" > "$1/display"
sleep 30 >/dev/null 2>&1 &
sleeper=$!
wait
PROGRAM
interrupted() {  # interrupted NAME WANTED-STATUS COMMAND...
  local name=$1 want=$2
  shift 2
  rm -f "$out/display" "$out/at-interrupt"
  set -m
  (
    set +m  # one process group for the whole job, as in a terminal
    unset DISPLAY
    run_on_display "$@"
  ) &
  local job=$!
  set +m
  local i
  for i in $(seq 1 100); do
    [[ -s "$out/display" ]] && break
    sleep 0.05
  done
  # The server answers before the interrupt.
  DISPLAY=$(cat "$out/display") xdpyinfo >/dev/null 2>&1 || sleep 0.5
  kill -INT -- -"$job"
  local status=0
  wait "$job" || status=$?
  check "$name: the status is passed on" test "$status" -eq "$want"
  local n
  n=$(cat "$out/display")
  n=${n#:}
  check "$name: the server is gone" test -n "$n" -a ! -e "/tmp/.X11-unix/X$n" -a ! -e "/tmp/.X$n-lock"
}
interrupted "a command that ends at the interrupt" 5 bash "$out/program" "$out"
check "the command's display still answered at the interrupt" test "$(cat "$out/at-interrupt" 2>/dev/null)" = up
interrupted "a command the interrupt ends" 130 bash -c 'echo "$DISPLAY" > "$1/display"; exec sleep 30' _ "$out"

summary
