#!/usr/bin/env bash
# run_with_runtime_dir: without XDG_RUNTIME_DIR the command gets a private
# directory of its own (mode 0700, this user's), removed when it ends, also
# after Ctrl-C; a given XDG_RUNTIME_DIR is used as it is and kept. The
# command's status is passed on.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/runtime_dir.sh"
source "$root/scripts/tests/check.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The command: notes its runtime directory, its mode and owner, leaves a
# file in it as a program's socket would, and ends with 7.
cat > "$out/program" <<'PROGRAM'
echo "$XDG_RUNTIME_DIR" > "$1/dir"
stat -c '%a %u' "$XDG_RUNTIME_DIR" > "$1/mode"
touch "$XDG_RUNTIME_DIR/socket"
echo $$ > "$1/pid"
[[ -n "${2:-}" ]] && exec sleep 30
exit 7
PROGRAM

(
  unset XDG_RUNTIME_DIR
  run_with_runtime_dir bash "$out/program" "$out"
)
status=$?
check "the command's status is passed on" test "$status" -eq 7
dir=$(cat "$out/dir")
check "an unset directory is made for the command" test -n "$dir"
check "it is private to this user" test "$(cat "$out/mode")" = "700 $(id -u)"
check "it is removed when the command ends" test ! -e "$dir"

rm -f "$out/dir"
(
  export XDG_RUNTIME_DIR=""
  run_with_runtime_dir bash "$out/program" "$out"
)
dir=$(cat "$out/dir")
check "an empty one counts as unset" test -n "$dir" -a ! -e "$dir"

mkdir -m 0700 "$out/given"
(
  export XDG_RUNTIME_DIR="$out/given"
  run_with_runtime_dir bash "$out/program" "$out"
)
status=$?
check "a given directory is used as it is" test "$(cat "$out/dir")" = "$out/given"
check "and kept, with what the command left in it" test -e "$out/given/socket"
check "the status is passed on with a given directory" test "$status" -eq 7

# Ctrl-C reaches the terminal's foreground process group, here a job of
# its own.
rm -f "$out/dir" "$out/pid"
set -m
(
  set +m  # one process group for the whole job, as in a terminal
  unset XDG_RUNTIME_DIR
  run_with_runtime_dir bash "$out/program" "$out" sleep
) &
job=$!
set +m
# The signal is sent once the program has become its sleep: a SIGINT that
# lands while bash is still on its way to the exec is lost with the shell.
for _ in $(seq 1 400); do
  [[ -s "$out/pid" && "$(cat "/proc/$(cat "$out/pid")/comm" 2>/dev/null)" == sleep ]] && break
  sleep 0.05
done
dir=$(cat "$out/dir")
kill -INT -- -"$job"
status=0
wait "$job" || status=$?
check "an interrupted command's status is passed on" test "$status" -eq 130
check "its directory is removed too" test -n "$dir" -a ! -e "$dir"

summary
