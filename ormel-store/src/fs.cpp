/*
 * Wraps POSIX file calls for a store, handing failures back as errno values. Both writers fill and
 * flush a temporary file in a scratch directory, give it its final name in one step, then flush
 * the target's directory; rename replaces an existing target, while link refuses one. Scratch and
 * target must share a file system, since neither call crosses one. Temporary names carry the
 * writer's pid, which the cleanup uses to spare those of live processes.
 */
#include "fs.hpp"

#include "base/archivo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace ormel_store::fs {
namespace {

base::Err<Errno> last_error() { return base::Err{Errno{errno}}; }

using base::Fd;

IoResult<void> sync_dir(const Path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  // A new name lives in the directory, so flushing the file alone would not make it survive a
  // crash.
  if (::fsync(fd.get()) != 0) return last_error();
  return {};
}

// A new file in `scratch`, created exclusively, filled, flushed and closed.
IoResult<Path> write_scratch(const Path& scratch, std::span<const std::uint8_t> bytes,
                             unsigned mode) {
  // The writer's pid in the name lets a later open tell a leftover of a
  // dead process from a file another live task is writing right now.
  std::string templ = (scratch / ("tmp-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  Fd fd(::mkostemp(templ.data(), O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  // Copied only now, because mkostemp writes the real name over the X's.
  const Path tmp = templ;
  auto fail = [&](int err) -> IoResult<Path> {
    ::unlink(tmp.c_str());
    return base::Err{Errno{err}};
  };
  // mkostemp creates the file owner-only; fchmod then sets exactly `mode`, with no umask applied.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail(errno);
  if (const int err = base::write_all(fd.get(), bytes); err != 0) return fail(err);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  return tmp;
}

}  // namespace

IoResult<std::vector<std::uint8_t>> read_regular(const Path& path) {
  auto r = base::read_regular_file(path);
  if (!r) return base::Err{Errno{r.error()}};
  return std::move(r).value();
}

bool exists(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

IoResult<void> create_dirs(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return base::Err{Errno{ec.value()}};
  // create_directories succeeds on an existing non-directory on some
  // libraries; refuse it here so callers see a real failure.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return base::Err{Errno{ENOTDIR}};
  return {};
}

IoResult<std::vector<std::string>> list_names(const Path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return last_error();
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      const int err = errno;
      ::closedir(d);
      if (err != 0) return base::Err{Errno{err}};
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

IoResult<void> write_atomic(const Path& scratch, const Path& target,
                            std::span<const std::uint8_t> bytes, unsigned mode) {
  auto tmp = write_scratch(scratch, bytes, mode);
  if (!tmp) return base::Err{tmp.error()};
  if (::rename(tmp->c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp->c_str());
    return base::Err{Errno{err}};
  }
  // An error from here comes after the rename: the target already holds the new bytes.
  return sync_dir(target.parent_path());
}

IoResult<void> create_exclusive(const Path& scratch, const Path& target,
                                std::span<const std::uint8_t> bytes, unsigned mode) {
  auto tmp = write_scratch(scratch, bytes, mode);
  if (!tmp) return base::Err{tmp.error()};
  // Fails with EEXIST when the target exists, so of two racing creators one wins. The temporary
  // name goes either way, and the target keeps the file.
  const int linked = ::link(tmp->c_str(), target.c_str());
  const int err = errno;
  ::unlink(tmp->c_str());
  if (linked != 0) return base::Err{Errno{err}};
  return sync_dir(target.parent_path());
}

void remove_stale_temporaries(const Path& scratch) {
  auto names = list_names(scratch);
  if (!names) return;
  for (const auto& n : *names) {
    if (!n.starts_with("tmp-")) continue;
    const long pid = std::strtol(n.c_str() + 4, nullptr, 10);
    // Signal 0 only probes. "tmp-812-ab12cd" yields 812 and goes only on ESRCH; EPERM means a live
    // process of another user. "tmp-x" yields 0 and is removed unprobed.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      ::unlink((scratch / n).c_str());
  }
}

IoResult<ExclusiveLock> ExclusiveLock::acquire(const Path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  // Blocks until the holder closes its descriptor; a signal only restarts the wait.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return base::Err{Errno{err}};
  }
  return ExclusiveLock(fd);
}

ExclusiveLock::~ExclusiveLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace ormel_store::fs
