#include "files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/archivo.hpp"
#include "base/directorio.hpp"

namespace vesk_config::detail {
namespace {

using base::Fd;

IoError not_regular() {
  return {std::make_error_code(std::errc::invalid_argument), "no es un archivo regular"};
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path) {
  FileRead out;
  auto r = base::read_regular_file(path, kMaxConfigFile);
  if (r) {
    out.outcome = FileRead::Outcome::Read;
    const std::vector<std::uint8_t>& bytes = r.value();
    out.bytes.assign(bytes.begin(), bytes.end());
    return out;
  }
  const base::ReadError& e = r.error();
  if (e.errnum == ENOENT) return out;
  out.outcome = FileRead::Outcome::Failed;
  if (e.errnum == EFBIG) {
    out.error = {std::make_error_code(std::errc::file_too_large), base::too_large_text(path, e)};
  } else {
    out.error = e.errnum == EINVAL ? not_regular() : IoError::from_errno(e.errnum);
  }
  return out;
}

std::filesystem::path temp_path_of(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("json.tmp");
  return tmp;
}

base::Result<void, IoError> fits_reader(const std::filesystem::path& target, std::string_view text) {
  if (text.size() <= kMaxConfigFile) return {};
  const base::ReadError would{EFBIG, text.size(), kMaxConfigFile};
  return base::Err{IoError{std::make_error_code(std::errc::file_too_large), base::too_large_text(target, would)}};
}

base::Result<void, IoError> replace_file(const std::filesystem::path& target, std::string_view text,
                                         bool owner_only) {
  if (auto fits = fits_reader(target, text); !fits) return fits;
  const auto tmp = temp_path_of(target);
  // Whatever stands at the temporary name (a leftover, or a link someone
  // planted there) is removed, and the file is made anew without following
  // a link: the layer is never written into another file, nor renamed into
  // place as a second name of one.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return base::Err{IoError::from_errno(errno)};
  // Never writable by others, whatever the umask: whoever could rewrite a
  // layer could point a secret's endpoint at themselves.
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only ? 0600 : 0644));
  if (fd.get() < 0) return base::Err{IoError::from_errno(errno)};
  // From here on a failure removes the temporary: a partial one may hold
  // part of a secret.
  const auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    return base::Err{IoError::from_errno(err)};
  };
  if (owner_only && ::fchmod(fd.get(), 0600) != 0) return fail(errno);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (const int err = base::write_all(fd.get(), bytes); err != 0) return fail(err);
  // Flushed before the rename, so the name never points at an empty file
  // after a crash.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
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
  if (auto made = base::fs::create_dirs(dir); !made) return base::Err{IoError::from_errno(made.error().value)};
  return {};
}

}  // namespace vesk_config::detail
