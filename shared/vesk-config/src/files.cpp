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

// Whoever owns a file or a directory may change it whatever its mode: only
// the user and root may own what is read as a layer, or what holds one.
bool of_another_user(uid_t owner) { return owner != ::geteuid() && owner != 0; }

bool writable_by_others(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

std::optional<std::string> link_of_another(const std::filesystem::path& path, const struct stat& name) {
  if (S_ISLNK(name.st_mode) && of_another_user(name.st_uid)) {
    return fmt::format("el enlace {} es de otro usuario", path.string());
  }
  return std::nullopt;
}

std::optional<std::string> file_of_others(const std::filesystem::path& path, uid_t owner, mode_t mode) {
  if (of_another_user(owner)) return fmt::format("el archivo {} es de otro usuario", path.string());
  if (writable_by_others(mode)) return fmt::format("otros pueden escribir en el archivo {}", path.string());
  return std::nullopt;
}

std::filesystem::path dir_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// How many times a layer replaced while it is read is read again: only the
// user or root can replace one (its directory is theirs), and a save's
// rename is over at once.
constexpr int kReadAttempts = 3;

}  // namespace

std::optional<std::string> changeable_by_others(const std::filesystem::path& path, uid_t owner, mode_t mode) {
  struct stat name {};
  if (::lstat(path.c_str(), &name) == 0) {
    if (auto why = link_of_another(path, name)) return why;
  }
  return file_of_others(path, owner, mode);
}

std::optional<std::string> layer_dir_changeable_by_others(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;  // nothing in it can be read either
  if (of_another_user(st.st_uid)) return fmt::format("el directorio {} es de otro usuario", dir.string());
  if (writable_by_others(st.st_mode)) return fmt::format("otros pueden escribir en el directorio {}", dir.string());
  return std::nullopt;
}

FileRead read_regular_file(const std::filesystem::path& path) {
  FileRead out;
  const auto refused = [&](std::errc code, const std::string& why) {
    out.outcome = FileRead::Outcome::Failed;
    out.error = {std::make_error_code(code), why + ": no lo leo"};
    return out;
  };
  struct stat name {};
  if (::lstat(path.c_str(), &name) != 0) {
    if (errno == ENOENT) return out;
    out.outcome = FileRead::Outcome::Failed;
    out.error = IoError::from_errno(errno);
    return out;
  }
  // Whoever may write the directory may swap the entry under any check
  // made here: nothing in such a directory is opened.
  if (auto why = layer_dir_changeable_by_others(dir_of(path))) return refused(std::errc::permission_denied, *why);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    auto r = base::read_regular_file_with_owner(path, kMaxConfigFile);
    if (!r) {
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
    // The name is judged after the read, and must still lead to the very
    // file the bytes came from (the descriptor's device and inode): a
    // link judged by a name swapped meanwhile would vouch for another
    // file. Owner and mode are the descriptor's.
    if (::lstat(path.c_str(), &name) != 0) continue;
    if (auto why = link_of_another(path, name)) return refused(std::errc::permission_denied, *why);
    if (S_ISLNK(name.st_mode) && ::stat(path.c_str(), &name) != 0) continue;
    if (static_cast<std::uint64_t>(name.st_dev) != r->device || static_cast<std::uint64_t>(name.st_ino) != r->inode) {
      continue;
    }
    if (auto why = file_of_others(path, r->owner, r->mode)) return refused(std::errc::permission_denied, *why);
    out.outcome = FileRead::Outcome::Read;
    const std::vector<std::uint8_t>& bytes = r->bytes;
    out.bytes.assign(bytes.begin(), bytes.end());
    return out;
  }
  return refused(std::errc::resource_unavailable_try_again,
                 fmt::format("el archivo {} cambió mientras lo leía", path.string()));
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
  if (of_another_user(up.st_uid)) return base::Err{of_another(shown, false)};
  if (writable_by_others(up.st_mode) && (up.st_mode & S_ISVTX) == 0) return base::Err{open_to_others(shown)};
  return {};
}

// Where a link really leads, for the error text only.
std::filesystem::path real_path_of(const std::filesystem::path& dir) {
  std::error_code ec;
  auto real = std::filesystem::canonical(dir, ec);
  return ec ? dir : real;
}

// A directory opened, with its status, once no one else can have put it
// where its name leads.
struct HeldDir {
  Fd fd;
  struct stat st;
};

// Everything is checked before anything is tightened: a refused save
// changes no mode, least of all that of a directory a planted link leads
// to. The link at the name must be the user's or root's, and the
// directory that holds the name, and, through a link, the one that really
// holds the directory must hold firmly (whoever may write either may move
// it).
base::Result<HeldDir, IoError> open_held(const std::filesystem::path& dir) {
  HeldDir held{Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {}};
  if (!held.fd.ok()) return base::Err{IoError::from_errno(errno)};
  if (::fstat(held.fd.get(), &held.st) != 0) return base::Err{IoError::from_errno(errno)};
  struct stat entry {};
  if (::lstat(dir.c_str(), &entry) != 0) return base::Err{IoError::from_errno(errno)};
  if (S_ISLNK(entry.st_mode) && of_another_user(entry.st_uid)) return base::Err{of_another(dir, true)};
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0) return base::Err{IoError::from_errno(errno)};
    if (auto firm = holds_firmly(up, parent); !firm) return base::Err{firm.error()};
  }
  struct stat real_up {};
  if (::fstatat(held.fd.get(), "..", &real_up, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::Err{IoError::from_errno(errno)};
  }
  if (auto firm = holds_firmly(real_up, real_path_of(dir).parent_path()); !firm) return base::Err{firm.error()};
  return held;
}

}  // namespace

base::Result<void, IoError> secure_for_credentials(const std::filesystem::path& dir) {
  auto held = open_held(dir);
  if (!held) return base::Err{held.error()};
  struct stat& st = held->st;
  const bool ours = st.st_uid == ::geteuid();
  if (!ours && writable_by_others(st.st_mode)) return base::Err{open_to_others(dir)};
  if (of_another_user(st.st_uid)) return base::Err{of_another(real_path_of(dir), false)};
  // Ours: made owner-only whatever an older writer or a hand left.
  if (ours && (st.st_mode & 077) != 0 && ::fchmod(held->fd.get(), st.st_mode & 07700) == 0) {
    st.st_mode &= ~mode_t{077};
  }
  if (writable_by_others(st.st_mode)) return base::Err{open_to_others(dir)};
  return {};
}

void take_back_layer_dir(const std::filesystem::path& dir, std::span<const std::filesystem::path> layers) {
  auto held = open_held(dir);
  if (!held) return;
  const struct stat& st = held->st;
  if (st.st_uid != ::geteuid() || !writable_by_others(st.st_mode)) return;
  if (!no_layer_others_can_change(layers)) return;
  ::fchmod(held->fd.get(), st.st_mode & ~mode_t{S_IWGRP | S_IWOTH});
}

base::Result<void, IoError> layers_are_read_in(const std::filesystem::path& dir) {
  if (auto why = layer_dir_changeable_by_others(dir)) {
    return base::Err{IoError{std::make_error_code(std::errc::permission_denied), *why + ": no guardo ahí"}};
  }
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
