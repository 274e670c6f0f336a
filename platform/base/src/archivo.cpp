/*
 * Reads regular files whole under a size limit or maps them read-only, and reports failures as
 * errno values or as texts built from them. Reading and mapping both open through open_for_reading
 * and then pass check_regular, so the file type is judged on the open descriptor and not on a path
 * that may change meanwhile. The public readers narrow down to read_bounded, whose descriptor sits
 * in an Fd, so that each early return closes it.
 */
#include "base/archivo.hpp"

#include <fcntl.h>
#include <sys/mman.h>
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

// The member becomes -1 before the system call, so the destructor can't close the same number
// again even when this close reports an error.
int Fd::close() { return ::close(std::exchange(fd_, -1)); }

// Returns 0 or the errno. A short write only advances the offset: of 10 bytes with 4 accepted, the
// next call starts at byte 4.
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
  // read_bounded fills size and limit along with EFBIG; its other errors carry only the errno.
  return e.errnum == EFBIG ? too_large_text(path, e) : error_text(e.errnum);
}

namespace {

// Opening never waits: a FIFO without a writer is refused below, not
// waited on.
Fd open_for_reading(const std::filesystem::path& path, Links links = Links::Follow) {
  const int nofollow = links == Links::Refuse ? O_NOFOLLOW : 0;
  return Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | nofollow));
}

// 0 when `fd` (just opened) is a regular file, with its status; else the errno.
int check_regular(const Fd& fd, struct stat& st) {
  // Reads the errno left by the open, so no call that may change errno can come between the two.
  if (!fd.ok()) return errno;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return 0;
}

Result<RegularFile, ReadError> read_bounded(const std::filesystem::path& path, std::uint64_t limit,
                                            Links links) {
  const auto too_large = [&](std::uint64_t size) { return Err{ReadError{EFBIG, size, limit}}; };
  const Fd fd = open_for_reading(path, links);
  struct stat st {};
  if (const int e = check_regular(fd, st)) return Err{ReadError{e}};
  const auto claimed = static_cast<std::uint64_t>(st.st_size);
  // Refuses by the reported size before any memory is reserved; the loop below checks again by the
  // bytes that really arrive.
  if (claimed > limit) return too_large(claimed);
  RegularFile out;
  out.owner = st.st_uid;
  out.mode = st.st_mode & 07777;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.bytes.reserve(static_cast<std::size_t>(claimed));
  std::uint8_t buf[65536];
  // Reads until end of file and not up to the reported size, since files under /proc report 0 and
  // still have content.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{ReadError{errno}};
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
                                                            std::uint64_t limit, Links links) {
  try {
    return read_bounded(path, limit, links);
  } catch (const std::bad_alloc&) {
    // The reserve and the inserts can run out of memory; the caller gets that as an error value
    // like the others.
    return Err{ReadError{ENOMEM}};
  }
}

Result<std::vector<std::uint8_t>, ReadError> read_regular_file(const std::filesystem::path& path,
                                                               std::uint64_t limit) {
  auto r = read_regular_file_with_owner(path, limit);
  if (!r) return Err{r.error()};
  return std::move(r.value().bytes);
}

// The source is left with a null address, which its destructor takes as nothing to unmap.
MappedFile::MappedFile(MappedFile&& o) noexcept
    : addr_(std::exchange(o.addr_, nullptr)), size_(std::exchange(o.size_, 0)), identity_(o.identity_) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
  if (this != &o) {
    if (addr_) ::munmap(addr_, size_);
    addr_ = std::exchange(o.addr_, nullptr);
    size_ = std::exchange(o.size_, 0);
    identity_ = o.identity_;
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (addr_) ::munmap(addr_, size_);
}

Result<MappedFile, int> map_regular_file(const std::filesystem::path& path) {
  const Fd fd = open_for_reading(path);
  struct stat st {};
  if (const int e = check_regular(fd, st)) return Err{e};
  // Taken from the same descriptor that is mapped, so it describes that very file. The time is in
  // nanoseconds: 2 s and 5 ns give 2000000005.
  const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                              static_cast<std::uint64_t>(st.st_size),
                              static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return MappedFile(nullptr, 0, identity);  // mmap refuses a zero length
  void* addr = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (addr == MAP_FAILED) return Err{errno};
  // The mapping holds the file; the descriptor closes here.
  return MappedFile(addr, size, identity);
}

}  // namespace base
