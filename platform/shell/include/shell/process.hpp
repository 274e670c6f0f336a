#pragma once
// Process hygiene for a windowed program, run once at start before anything
// writes or spawns: a closed standard stream must not make the first write
// kill the process (SIGPIPE) or land in whatever file later takes its
// descriptor number.

namespace shell {

// Ignores SIGPIPE (a write to a closed pipe then fails with EPIPE), and
// reopens standard input, output and error on /dev/null where they are
// closed.
void prepare_process();

}  // namespace shell
