# Runs a command with a runtime directory: XDG_RUNTIME_DIR as given or,
# when none is set, a private directory (mode 0700) made for the run and
# removed when it ends, also when the command was interrupted. Returns the
# command's exit status. Runs in a subshell of its own, whose exit trap is
# its own. Sourced by scripts/run.
run_with_runtime_dir() (
  if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ormel-runtime.XXXXXX") || exit 1
    chmod 0700 "$XDG_RUNTIME_DIR" || exit 1
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  fi
  "$@"
)
