#pragma once
// Files at the level of descriptors: an owner that closes, a write that
// goes on until every byte is out, and the read of a whole regular file.
// Failures are errno values.

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace base {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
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

// The whole content of a regular file. Opening never waits (a FIFO gives
// EINVAL, not a blocked read); a directory gives EISDIR, anything else that
// is not a regular file EINVAL, a missing file ENOENT.
Result<std::vector<std::uint8_t>, int> read_regular_file(const std::filesystem::path& path);

}  // namespace base
