#pragma once
// File-system primitives of the store, over POSIX calls so that every
// failure carries its errno and nothing blocks on a FIFO.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace ormel_store::fs {

using Path = std::filesystem::path;

// errno of a failed call.
struct Errno {
  int value;
};

template <class T>
using IoResult = base::Result<T, Errno>;

// Reads a whole regular file. A directory, FIFO, socket or device gives an
// error (EISDIR for a directory, EINVAL otherwise) without blocking.
IoResult<std::vector<std::uint8_t>> read_regular(const Path& path);

// True when stat() of the path succeeds ("can be examined").
bool exists(const Path& path);

// mkdir -p.
IoResult<void> create_dirs(const Path& path);

// The names of a directory's entries (not "." or ".."), sorted by bytes so
// every machine sees one order.
IoResult<std::vector<std::string>> list_names(const Path& dir);

// Replaces `target` atomically: the bytes go to a new file in `scratch`
// (same file system), are flushed, and the file is renamed over the target;
// then the target's directory is flushed. A crash leaves either the old
// file or the new one, never a truncated one.
IoResult<void> write_atomic(const Path& scratch, const Path& target,
                            std::span<const std::uint8_t> bytes, unsigned mode = 0644);

// Publishes `bytes` at `target` only if nothing is there: written to a file
// in `scratch` created exclusively with `mode`, flushed, then hard-linked to
// the target (EEXIST when the target exists). Of two racing creators exactly
// one wins.
IoResult<void> create_exclusive(const Path& scratch, const Path& target,
                                std::span<const std::uint8_t> bytes, unsigned mode);

// Removes the temporary files that `write_atomic` and `create_exclusive`
// left in `scratch` when their process died mid-write; files of live
// processes stay.
void remove_stale_temporaries(const Path& scratch);

// An exclusive advisory lock (flock) on a lock file, held until destroyed.
// The file is opened per lock, so threads of one process exclude each other
// as well as processes do.
class ExclusiveLock {
 public:
  static IoResult<ExclusiveLock> acquire(const Path& lock_file);
  ExclusiveLock(ExclusiveLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ExclusiveLock& operator=(ExclusiveLock&&) = delete;
  ExclusiveLock(const ExclusiveLock&) = delete;
  ~ExclusiveLock();

 private:
  explicit ExclusiveLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace ormel_store::fs
