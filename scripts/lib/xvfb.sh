# Starts a virtual X server on a free display and exports DISPLAY.
# Sourced by scripts/test and scripts/run.
xvfb_pid=""
start_xvfb() {
  local d
  for d in $(seq 90 140); do
    if [[ ! -e /tmp/.X11-unix/X$d && ! -e /tmp/.X$d-lock ]]; then
      # -noreset: the server keeps its state when its last client leaves,
      # instead of resetting between the tests' short-lived programs.
      # A process group of its own (job control for this one start): the
      # terminal's Ctrl-C reaches the programs on the server, not the
      # server, which is stopped once they have ended.
      local job_control=0
      [[ $- == *m* ]] && job_control=1
      set -m
      # The allocator settings keep the server's request buffers on its
      # heap: a software Vulkan driver sends every frame as one image
      # request of the whole window, and with the default settings the
      # server maps a fresh buffer for each and unmaps it after, paying a
      # page fault per page and a TLB flush per frame (a 960x540 present
      # took 28-35 ms instead of 3-4 ms).
      GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864 \
        Xvfb ":$d" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      xvfb_pid=$!
      ((job_control)) || set +m
      local i
      for i in $(seq 1 100); do
        [[ -e /tmp/.X11-unix/X$d ]] && break
        sleep 0.05
      done
      export DISPLAY=":$d"
      return 0
    fi
  done
  echo "xvfb: no free display" >&2
  return 1
}
stop_xvfb() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
# Runs a command on the current display or, without one, on a virtual X
# server started for it and stopped when it ends, also when the command was
# interrupted (Ctrl-C ends the command first). Returns the command's exit
# status. Runs in a subshell of its own, whose exit trap is its own.
run_on_display() (
  if [[ -z "${DISPLAY:-}" ]]; then
    start_xvfb || exit 1
    trap stop_xvfb EXIT
  fi
  "$@"
)
