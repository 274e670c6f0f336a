#include "files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vesk_config::detail {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error that close itself may give.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

IoError not_regular() {
  return {std::make_error_code(std::errc::invalid_argument), "no es un archivo regular"};
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path) {
  FileRead out;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return out;
    out.outcome = FileRead::Outcome::Failed;
    out.error = IoError::from_errno(errno);
    return out;
  }
  out.outcome = FileRead::Outcome::Failed;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) {
    out.error = IoError::from_errno(errno);
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.error = IoError::from_errno(EISDIR);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = not_regular();
    return out;
  }
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = IoError::from_errno(errno);
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  out.outcome = FileRead::Outcome::Read;
  return out;
}

std::filesystem::path temp_path_of(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("json.tmp");
  return tmp;
}

base::Result<void, IoError> replace_file(const std::filesystem::path& target, std::string_view text,
                                         bool owner_only) {
  const auto tmp = temp_path_of(target);
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0666));
  if (fd.get() < 0) return base::Err{IoError::from_errno(errno)};
  if (owner_only && ::fchmod(fd.get(), 0600) != 0) return base::Err{IoError::from_errno(errno)};
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Err{IoError::from_errno(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the name never points at an empty file
  // after a crash.
  if (::fsync(fd.get()) != 0) return base::Err{IoError::from_errno(errno)};
  if (fd.close() != 0) return base::Err{IoError::from_errno(errno)};
  if (::rename(tmp.c_str(), target.c_str()) != 0) return base::Err{IoError::from_errno(errno)};
  return {};
}

base::Result<void, IoError> keep_aside(const std::filesystem::path& path) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path aside = path;
    aside += n == 1 ? fmt::format(".roto-{}", secs) : fmt::format(".roto-{}-{}", secs, n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == ENOENT) return {};
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return base::Err{IoError::from_errno(errno)};
    // No RENAME_NOREPLACE on this file system: check, then rename.
    struct stat st{};
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (::rename(path.c_str(), aside.c_str()) == 0) return {};
    if (errno == ENOENT) return {};
    return base::Err{IoError::from_errno(errno)};
  }
  return base::Err{IoError::from_errno(EEXIST)};
}

base::Result<void, IoError> make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Err{IoError{ec, ec.message()}};
  return {};
}

}  // namespace vesk_config::detail
