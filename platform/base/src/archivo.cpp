#include "base/archivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace base {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close() { return ::close(std::exchange(fd_, -1)); }

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string too_large_text(const std::filesystem::path& path, const ReadError& e) {
  return "archivo demasiado grande: " + path.string() + " (" + std::to_string(e.size) +
         " bytes, límite " + std::to_string(e.limit) + ")";
}

std::string error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

std::string read_error_text(const std::filesystem::path& path, const ReadError& e) {
  return e.errnum == EFBIG ? too_large_text(path, e) : error_text(e.errnum);
}

namespace {

Result<RegularFile, ReadError> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  const auto fail = [](int errnum) { return Err{ReadError{errnum}}; };
  const auto too_large = [&](std::uint64_t size) { return Err{ReadError{EFBIG, size, limit}}; };
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  const auto claimed = static_cast<std::uint64_t>(st.st_size);
  if (claimed > limit) return too_large(claimed);
  RegularFile out;
  out.owner = st.st_uid;
  out.mode = st.st_mode & 07777;
  out.bytes.reserve(static_cast<std::size_t>(claimed));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    // The file grew after fstat: stop at the first byte past the limit.
    if (out.bytes.size() + got > limit) return too_large(out.bytes.size() + got);
    out.bytes.insert(out.bytes.end(), buf, buf + got);
  }
  return out;
}

}  // namespace

Result<RegularFile, ReadError> read_regular_file_with_owner(const std::filesystem::path& path,
                                                            std::uint64_t limit) {
  try {
    return read_bounded(path, limit);
  } catch (const std::bad_alloc&) {
    return Err{ReadError{ENOMEM}};
  }
}

Result<std::vector<std::uint8_t>, ReadError> read_regular_file(const std::filesystem::path& path,
                                                               std::uint64_t limit) {
  auto r = read_regular_file_with_owner(path, limit);
  if (!r) return Err{r.error()};
  return std::move(r.value().bytes);
}

}  // namespace base
