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

// Whoever owns a file may change it whatever its mode: only the user and
// root may own what is read as a layer.
bool of_another_user(uid_t owner) { return owner != ::geteuid() && owner != 0; }

}  // namespace

std::optional<std::string> changeable_by_others(const std::filesystem::path& path, uid_t owner, mode_t mode) {
  struct stat name {};
  if (::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode) && of_another_user(name.st_uid)) {
    return fmt::format("el enlace {} es de otro usuario", path.string());
  }
  if (of_another_user(owner)) return fmt::format("el archivo {} es de otro usuario", path.string());
  if ((mode & (S_IWGRP | S_IWOTH)) != 0) return fmt::format("otros pueden escribir en el archivo {}", path.string());
  return std::nullopt;
}

FileRead read_regular_file(const std::filesystem::path& path) {
  FileRead out;
  auto r = base::read_regular_file_with_owner(path, kMaxConfigFile);
  if (r) {
    // Owner and mode are the descriptor's, the very file the bytes came from.
    if (auto why = changeable_by_others(path, r->owner, r->mode)) {
      out.outcome = FileRead::Outcome::Failed;
      out.error = {std::make_error_code(std::errc::permission_denied), *why + ": no lo leo"};
      return out;
    }
    out.outcome = FileRead::Outcome::Read;
    const std::vector<std::uint8_t>& bytes = r->bytes;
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

namespace {

bool writable_by_others(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whoever owns a directory may change it whatever its mode; only the user
// and root may own what a secret is written into, or above it.
bool owned_by_another(const struct stat& st) { return st.st_uid != ::geteuid() && st.st_uid != 0; }

IoError open_to_others(const std::filesystem::path& dir) {
  return {std::make_error_code(std::errc::permission_denied),
          fmt::format("otros pueden escribir en el directorio {}: no guardo credenciales ahí", dir.string())};
}

IoError of_another(const std::filesystem::path& path, bool link) {
  return {std::make_error_code(std::errc::permission_denied),
          fmt::format("{} {} es de otro usuario: no guardo credenciales ahí", link ? "el enlace" : "el directorio",
                      path.string())};
}

// Whoever may write a parent may put another entry in its child's place; a
// sticky one lets no one but its owner move what is the user's.
base::Result<void, IoError> holds_firmly(const struct stat& up, const std::filesystem::path& shown) {
  if (owned_by_another(up)) return base::Err{of_another(shown, false)};
  if (writable_by_others(up) && (up.st_mode & S_ISVTX) == 0) return base::Err{open_to_others(shown)};
  return {};
}

// Where a link really leads, for the error text only.
std::filesystem::path real_path_of(const std::filesystem::path& dir) {
  std::error_code ec;
  auto real = std::filesystem::canonical(dir, ec);
  return ec ? dir : real;
}

}  // namespace

base::Result<void, IoError> secure_for_credentials(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return base::Err{IoError::from_errno(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::Err{IoError::from_errno(errno)};
  // Everything is checked before anything is tightened: a refused save
  // changes no mode, least of all that of a directory a planted link
  // leads to.
  struct stat entry {};
  if (::lstat(dir.c_str(), &entry) != 0) return base::Err{IoError::from_errno(errno)};
  const bool linked = S_ISLNK(entry.st_mode);
  if (linked && owned_by_another(entry)) return base::Err{of_another(dir, true)};
  // The directory that holds the name, and, through a link, the one that
  // really holds the directory (whoever may write either may move it).
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0) return base::Err{IoError::from_errno(errno)};
    if (auto held = holds_firmly(up, parent); !held) return held;
  }
  struct stat real_up {};
  if (::fstatat(fd.get(), "..", &real_up, AT_SYMLINK_NOFOLLOW) != 0) return base::Err{IoError::from_errno(errno)};
  if (auto held = holds_firmly(real_up, real_path_of(dir).parent_path()); !held) return held;
  const bool ours = st.st_uid == ::geteuid();
  if (!ours && writable_by_others(st)) return base::Err{open_to_others(dir)};
  if (owned_by_another(st)) return base::Err{of_another(real_path_of(dir), false)};
  // Ours: made owner-only whatever an older writer or a hand left.
  if (ours && (st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 07700) == 0) {
    st.st_mode &= ~mode_t{077};
  }
  if (writable_by_others(st)) return base::Err{open_to_others(dir)};
  return {};
}

base::Result<void, IoError> no_layer_others_can_change(std::span<const std::filesystem::path> layers) {
  for (const auto& path : layers) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // absent, or a link that leads nowhere: nothing is read
    if (auto why = changeable_by_others(path, st.st_uid, st.st_mode)) {
      return base::Err{IoError{std::make_error_code(std::errc::permission_denied),
                               *why + ": no guardo credenciales a su lado"}};
    }
  }
  return {};
}

base::Result<void, IoError> replace_file(const std::filesystem::path& target, std::string_view text,
                                         bool owner_only) {
  if (auto fits = fits_reader(target, text); !fits) return fits;
  const auto dir_path = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // The one temporary name older writers shared: whatever stands there (a
  // leftover that may hold a secret, or a link someone planted) is
  // removed, never written through.
  const auto shared_tmp = temp_path_of(target);
  if (::unlink(shared_tmp.c_str()) != 0 && errno != ENOENT) return base::Err{IoError::from_errno(errno)};
  auto dir = base::fs::Dir::open(dir_path);
  if (!dir) return base::Err{IoError::from_errno(dir.error().value)};
  // Each save writes a temporary of its own, "<name>.json.tmp-<pid>-<random>",
  // created exclusively without following a link and removed on every
  // failure (a partial one may hold part of a secret): two saves at once
  // each report their own outcome, and the last rename wins. Those of
  // writers that died go first. Never writable by others, whatever the
  // umask: whoever could rewrite a layer could point a secret's endpoint at
  // themselves. Flushed before the rename, so the name never points at an
  // empty file after a crash.
  base::fs::remove_stale_temporaries(dir_path);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto w = base::fs::write_atomic(*dir, target.filename().string(), bytes, owner_only ? 0600 : 0644); !w) {
    return base::Err{IoError::from_errno(w.error().value)};
  }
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
