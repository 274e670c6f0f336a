#pragma once
// Directories and the files written into them, over POSIX calls so that
// every failure carries its errno and nothing blocks on a FIFO: creation,
// the sorted listing, atomic replace, exclusive publish and the exclusive
// lock. The record store and the blob store write through these.
//
// Writes go through descriptors of the directory they write into: the
// temporary file is made in that same directory (a rename never crosses
// file systems), under a name the caller's listings never take for a
// record, created exclusively and without following links.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/archivo.hpp"
#include "base/result.hpp"

namespace base::fs {

using Path = std::filesystem::path;

// errno of a failed call.
struct Errno {
  int value;
};

template <class T>
using IoResult = base::Result<T, Errno>;

// True when stat() of the path succeeds ("can be examined").
bool exists(const Path& path);

// mkdir -p; every directory it creates is 0700, whatever the umask: the
// store holds private keys, and nobody else may add or swap its files.
IoResult<void> create_dirs(const Path& path);

// The names of a directory's entries (not "." or ".."), sorted by bytes so
// every machine sees one order.
IoResult<std::vector<std::string>> list_names(const Path& dir);

// Temporary files and directories are named "<target>.tmp-<pid>-<random>",
// <random> being 16 lower-case hexadecimal digits (a long target is cut
// so the name still fits): the writer's pid lets a later open tell a dead
// writer's leftover from a file a live task is writing right now. Only a
// name that ends in that tail is one, so no file whose name ends in an
// extension of its own (".pc", ".seed", ".json") is ever taken for one.
// An older build made them as ".tmp-<pid>-<random>", which is the same
// form with an empty target.
inline constexpr std::string_view kTemporaryMarker = ".tmp-";
bool is_temporary(std::string_view name);
// An open directory that records are written into.
class Dir {
 public:
  // Follows links: the store's own subdirectories may live elsewhere.
  static IoResult<Dir> open(const Path& path);
  // `name` inside `parent`, refused (ELOOP) when it is a link.
  static IoResult<Dir> open_no_follow(const Dir& parent, std::string_view name);
  int fd() const { return fd_.get(); }
  const Path& path() const { return path_; }

 private:
  Dir(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
  base::Fd fd_;
  Path path_;
};

// Replaces `name` in `dir` atomically: the bytes go to a new temporary file
// in `dir` (created with `mode` under the umask), are flushed, and the file
// is renamed over the target; then the directory is flushed. A crash
// leaves either the old file or the new one, never a truncated one.
IoResult<void> write_atomic(const Dir& dir, std::string_view name,
                            std::span<const std::uint8_t> bytes, unsigned mode);

// The same into the directory at `dir`, opened following links.
IoResult<void> write_atomic(const Path& dir, std::string_view name,
                            std::span<const std::uint8_t> bytes, unsigned mode);

// Publishes `bytes` as `name` in `dir` only if nothing is there: written to
// a temporary file, flushed, then hard-linked to the name (EEXIST when it
// exists). Of two racing creators exactly one wins.
IoResult<void> create_exclusive(const Dir& dir, std::string_view name,
                                std::span<const std::uint8_t> bytes, unsigned mode);

// Makes the directory `name` in `parent` appear with `file` already inside:
// the directory is built under a temporary name, its file flushed, and it
// is renamed into place; then `parent` is flushed. A crash never leaves the
// directory without its file. An existing non-empty `name` gives EEXIST.
IoResult<void> publish_dir_with_file(const Dir& parent, std::string_view name,
                                     std::string_view file, std::span<const std::uint8_t> bytes,
                                     unsigned mode);

// Removes the temporaries (files, and directories with their files) that
// the writers above left in `dir` when their process died; those of live
// processes stay. Failures are ignored: a directory one may only read
// keeps its leftovers.
void remove_stale_temporaries(const Path& dir);
// The same for an older layout's scratch files "<prefix><pid>-<random>",
// <random> letters and digits (as mkstemp makes them).
void remove_stale_prefixed_temporaries(const Path& dir, std::string_view prefix);

// An exclusive advisory lock (flock) on the lock file `name` in `dir`, held
// until destroyed. The file is opened per lock, so threads of one process
// exclude each other as well as processes do; a link in its place is
// refused, never followed.
class ExclusiveLock {
 public:
  static IoResult<ExclusiveLock> acquire(const Dir& dir, std::string_view name);
  ExclusiveLock(ExclusiveLock&& other) noexcept = default;
  ExclusiveLock& operator=(ExclusiveLock&&) = delete;
  ExclusiveLock(const ExclusiveLock&) = delete;

 private:
  explicit ExclusiveLock(base::Fd fd) : fd_(std::move(fd)) {}
  base::Fd fd_;  // closing releases the lock
};

// A seam for crash and race tests: when set, called with the name of each
// step of a write or of a directory's creation just before the step runs
// ("rename", "publish", "mkdir"), so a test can kill the process exactly
// there, or make what another process would make meanwhile.
using FaultHook = void (*)(std::string_view step);
void set_fault_hook(FaultHook hook);

}  // namespace base::fs
