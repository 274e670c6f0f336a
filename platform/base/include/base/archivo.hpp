#pragma once
// Files at the level of descriptors: an owner that closes, a write that
// goes on until every byte is out, the bounded read of a whole regular file
// and its read-only mapping. Failures are errno values.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace base {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, reporting the result (a deferred write error shows here).
  int close();

 private:
  int fd_;
};

// Every byte, going on after interruptions; 0 or the errno.
int write_all(int fd, std::span<const std::uint8_t> bytes);

// Why a read failed: the errno, or EFBIG when the file holds more than the
// caller's limit (then `size` is the size seen, at least limit + 1).
struct ReadError {
  int errnum = 0;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
  bool operator==(const ReadError&) const = default;
};

// "archivo demasiado grande: {path} ({size} bytes, límite {limit})".
std::string too_large_text(const std::filesystem::path& path, const ReadError& e);

// The operating system's text for an errno value: "{strerror} (os error {n})".
std::string error_text(int errnum);

// The text of a failed read of `path`: `too_large_text` for a file over the
// limit, `error_text` otherwise.
std::string read_error_text(const std::filesystem::path& path, const ReadError& e);

// A file's bytes with its owner, permission bits, device and inode, taken
// from the descriptor the bytes were read from: a caller that judges the
// file by its name compares these with what the name leads to afterwards.
struct RegularFile {
  std::vector<std::uint8_t> bytes;
  std::uint32_t owner = 0;
  std::uint32_t mode = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Whether the last component of a path may be a symbolic link. `Refuse`
// opens with O_NOFOLLOW: a link there is ELOOP, never its target.
enum class Links { Follow, Refuse };

// The whole content of a regular file of at most `limit` bytes. Opening
// never waits (a FIFO gives EINVAL, not a blocked read); a directory gives
// EISDIR, anything else that is not a regular file EINVAL, a missing file
// ENOENT. Memory is reserved only up to the limit (a sparse file may claim
// any size), and a file that grows past the limit while read is refused
// too; an allocation failure is ENOMEM.
Result<RegularFile, ReadError> read_regular_file_with_owner(const std::filesystem::path& path,
                                                            std::uint64_t limit,
                                                            Links links = Links::Follow);
Result<std::vector<std::uint8_t>, ReadError> read_regular_file(const std::filesystem::path& path,
                                                               std::uint64_t limit);

// What tells one state of a file from another without reading it: the
// device and inode it lives on, its size and its modification time. A file
// rewritten in place or replaced by another gets a different identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A regular file mapped read-only and shared with the page cache: its pages
// are read when touched and cost no heap. Unmapped when dropped.
class MappedFile {
 public:
  MappedFile(MappedFile&& o) noexcept;
  MappedFile& operator=(MappedFile&& o) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(addr_), size_}; }
  // The file's identity when it was mapped (taken from the mapped
  // descriptor, so it is the state the bytes come from).
  const FileIdentity& identity() const { return identity_; }

 private:
  friend Result<MappedFile, int> map_regular_file(const std::filesystem::path& path);
  MappedFile(void* addr, std::size_t size, FileIdentity identity) : addr_(addr), size_(size), identity_(identity) {}

  void* addr_ = nullptr;  // null for an empty file
  std::size_t size_ = 0;
  FileIdentity identity_;
};

// Maps a regular file whole, with the same refusals as `read_regular_file`.
// An empty file gives an empty mapping.
Result<MappedFile, int> map_regular_file(const std::filesystem::path& path);

}  // namespace base
