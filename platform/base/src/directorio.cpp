#include "base/directorio.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/hex.hpp"

namespace base::fs {
namespace {

base::Err<Errno> last_error() { return base::Err{Errno{errno}}; }
base::Err<Errno> error(int err) { return base::Err{Errno{err}}; }

using base::Fd;

std::atomic<FaultHook> fault_hook{nullptr};

void step(std::string_view name) {
  if (const FaultHook hook = fault_hook.load()) hook(name);
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The pid of a "<pid>-<random>" tail, <random> made only of `random_char`,
// or nullopt for any other text.
std::optional<long> pid_of_tail(std::string_view tail, bool (*random_char)(char)) {
  const auto dash = tail.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tail.size()) return std::nullopt;
  if (!std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(dash) + 1, tail.end(), random_char)) {
    return std::nullopt;
  }
  long pid = 0;
  for (const char c : tail.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// The writer's pid of a temporary "<target>.tmp-<pid>-<hex>", or nullopt
// for any other name. Read from the end, so a name that merely holds the
// marker (a seed "<name>.seed" of any <name>, a record "<hex>.pc") is never
// one, and most names are told apart by their last few bytes.
std::optional<long> temporary_pid(std::string_view name) {
  std::size_t random = name.size();
  while (random > 0 && is_lower_hex(name[random - 1])) --random;
  if (random == name.size() || random == 0 || name[random - 1] != '-') return std::nullopt;
  std::size_t pid = random - 1;
  while (pid > 0 && name[pid - 1] >= '0' && name[pid - 1] <= '9') --pid;
  if (pid < kTemporaryMarker.size() || name.substr(pid - kTemporaryMarker.size(), kTemporaryMarker.size()) != kTemporaryMarker) {
    return std::nullopt;
  }
  return pid_of_tail(name.substr(pid), is_lower_hex);
}

bool writer_is_dead(long pid) {
  return pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

// The longest part of the target's name a temporary keeps: with the
// marker, a pid and the random digits it still fits a file name (255
// bytes), so a target of any length that fits has a temporary.
constexpr std::size_t kTargetInTemporary = 255 - kTemporaryMarker.size() - 10 - 1 - 16;

std::string temporary_name(std::string_view target) {
  std::uint8_t random[8] = {};
  while (::getrandom(random, sizeof random, 0) < 0 && errno == EINTR) {
  }
  return std::string(target.substr(0, kTargetInTemporary)) + std::string(kTemporaryMarker) +
         std::to_string(::getpid()) + "-" + base::to_hex(random);
}

// A new temporary file for `target` in `dir`, created exclusively and never through a
// link, filled, flushed and closed; its name is returned.
IoResult<std::string> write_temporary(const Dir& dir, std::string_view target,
                                      std::span<const std::uint8_t> bytes, unsigned mode) {
  for (int attempt = 0;; ++attempt) {
    std::string name = temporary_name(target);
    Fd fd(::openat(dir.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   static_cast<mode_t>(mode)));
    if (!fd.ok()) {
      if (errno == EEXIST && attempt < 16) continue;
      return last_error();
    }
    auto fail = [&](int err) -> IoResult<std::string> {
      ::unlinkat(dir.fd(), name.c_str(), 0);
      return error(err);
    };
    if (const int err = base::write_all(fd.get(), bytes); err != 0) return fail(err);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    return name;
  }
}

// Removes a temporary directory with the files in it (never deeper: the
// writers put one file in it).
void remove_temporary_dir(int parent, const std::string& name) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return;
  DIR* d = ::fdopendir(::dup(fd.get()));
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) ::unlinkat(fd.get(), n.c_str(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool exists(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

IoResult<void> create_dirs(const Path& path) {
  // The missing directories, deepest first, found by walking up without
  // recursion: every step either finds a directory, fails, or goes one
  // level up, so a link that leads nowhere or back into itself ends the
  // walk with an error instead of another try.
  std::vector<Path> missing;
  for (Path p = path;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return error(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return last_error();  // ELOOP, ENOTDIR, EACCES ...
    // The name may be there and lead nowhere: a dangling link is no place
    // to make a directory (mkdir would say EEXIST for ever).
    if (::lstat(p.c_str(), &st) == 0) return error(ENOENT);
    missing.push_back(p);
    const Path parent = p.parent_path();
    if (parent.empty() || parent == p) break;
    p = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    step("mkdir");
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno != EEXIST) return last_error();
      // Made by a racing opener, or a name that appeared meanwhile: it must
      // be a directory now.
      struct stat st {};
      if (::stat(it->c_str(), &st) != 0) return last_error();
      if (!S_ISDIR(st.st_mode)) return error(ENOTDIR);
      continue;
    }
    // The umask may have taken bits away; the mode is exactly 0700.
    Fd fd(::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return last_error();
    if (::fchmod(fd.get(), 0700) != 0) return last_error();
  }
  return {};
}

IoResult<std::vector<std::string>> list_names(const Path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return last_error();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      const int err = errno;
      ::closedir(d);
      if (err != 0) return error(err);
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_temporary(std::string_view name) { return temporary_pid(name).has_value(); }

IoResult<Dir> Dir::open(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return Dir(fd, path);
}

IoResult<Dir> Dir::open_no_follow(const Dir& parent, std::string_view name) {
  const std::string n(name);
  const int fd = ::openat(parent.fd(), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  return Dir(fd, parent.path() / n);
}

IoResult<void> write_atomic(const Dir& dir, std::string_view name,
                            std::span<const std::uint8_t> bytes, unsigned mode) {
  auto tmp = write_temporary(dir, name, bytes, mode);
  if (!tmp) return base::Err{tmp.error()};
  step("rename");
  const std::string target(name);
  if (::renameat(dir.fd(), tmp->c_str(), dir.fd(), target.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir.fd(), tmp->c_str(), 0);
    return error(err);
  }
  if (::fsync(dir.fd()) != 0) return last_error();
  return {};
}

IoResult<void> write_atomic(const Path& dir, std::string_view name,
                            std::span<const std::uint8_t> bytes, unsigned mode) {
  auto d = Dir::open(dir);
  if (!d) return base::Err{d.error()};
  return write_atomic(*d, name, bytes, mode);
}

IoResult<void> create_exclusive(const Dir& dir, std::string_view name,
                                std::span<const std::uint8_t> bytes, unsigned mode) {
  auto tmp = write_temporary(dir, name, bytes, mode);
  if (!tmp) return base::Err{tmp.error()};
  const std::string target(name);
  const int linked = ::linkat(dir.fd(), tmp->c_str(), dir.fd(), target.c_str(), 0);
  const int err = errno;
  ::unlinkat(dir.fd(), tmp->c_str(), 0);
  if (linked != 0) return error(err);
  if (::fsync(dir.fd()) != 0) return last_error();
  return {};
}

IoResult<void> publish_dir_with_file(const Dir& parent, std::string_view name,
                                     std::string_view file, std::span<const std::uint8_t> bytes,
                                     unsigned mode) {
  std::string tmp;
  for (int attempt = 0;; ++attempt) {
    tmp = temporary_name(name);
    if (::mkdirat(parent.fd(), tmp.c_str(), 0700) == 0) break;
    if (errno == EEXIST && attempt < 16) continue;
    return last_error();
  }
  auto fail = [&](int err) -> IoResult<void> {
    remove_temporary_dir(parent.fd(), tmp);
    return error(err);
  };
  auto dir = Dir::open_no_follow(parent, tmp);
  if (!dir) return fail(dir.error().value);
  if (::fchmod(dir->fd(), 0700) != 0) return fail(errno);
  auto written = write_atomic(*dir, file, bytes, mode);
  if (!written) return fail(written.error().value);
  step("publish");
  // An empty directory in the way (left by an older writer) is replaced; a
  // directory with content is someone else's object.
  const std::string target(name);
  if (::renameat(parent.fd(), tmp.c_str(), parent.fd(), target.c_str()) != 0) {
    return fail(errno == ENOTEMPTY ? EEXIST : errno);
  }
  if (::fsync(parent.fd()) != 0) return last_error();
  return {};
}

namespace {

// Removes the entries of `dir` whose writer `pid_of` names and that writer is dead.
template <class PidOf>
void sweep_dead_writers(const Path& dir, PidOf pid_of) {
  auto names = list_names(dir);
  if (!names) return;
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return;
  for (const auto& n : *names) {
    const auto pid = pid_of(n);
    if (!pid || !writer_is_dead(*pid)) continue;
    if (::unlinkat(fd.get(), n.c_str(), 0) != 0 && errno == EISDIR) remove_temporary_dir(fd.get(), n);
  }
}

}  // namespace

void remove_stale_temporaries(const Path& dir) { sweep_dead_writers(dir, temporary_pid); }

void remove_stale_prefixed_temporaries(const Path& dir, std::string_view prefix) {
  sweep_dead_writers(dir, [&](std::string_view n) -> std::optional<long> {
    if (!n.starts_with(prefix)) return std::nullopt;
    return pid_of_tail(n.substr(prefix.size()), is_letter_or_digit);
  });
}

IoResult<ExclusiveLock> ExclusiveLock::acquire(const Dir& dir, std::string_view name) {
  const std::string n(name);
  Fd fd(::openat(dir.fd(), n.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return last_error();
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_error();
  }
  return ExclusiveLock(std::move(fd));
}

void set_fault_hook(FaultHook hook) { fault_hook.store(hook); }

}  // namespace base::fs
