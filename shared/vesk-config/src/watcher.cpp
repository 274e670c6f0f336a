/*
 * Watches the directories of the configuration files through inotify and hands a freshly read
 * config to a callback after changes. `ConfigWatcher::spawn` starts a `FileWatcher` for the user
 * file and another for the context file when it has a path. Each runs its own thread, whose
 * `ChangeHandler` filters events and sends a `Change` into one shared channel. A single detached
 * thread takes them from there, debounces them and runs the callback. Destroying a `FileWatcher`
 * stops and joins its thread.
 */
#include "vesk_config/watcher.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_watcher.hpp"
#include "files.hpp"
#include "vesk_config/layers.hpp"
#include "vesk_config/log.hpp"

namespace vesk_config {

namespace fs = std::filesystem;

namespace {

// Linux keeps 15 bytes of a thread's name.
constexpr std::string_view kDebounceThread = std::string_view("vesk-config-debounce").substr(0, 15);
// Exactly 15 bytes; a longer name would make `pthread_setname_np` fail and leave the thread
// unnamed.
constexpr std::string_view kNotifierThread = "vesk-config-ino";

// Create, modify (data, metadata, name) and remove; opens, reads and closes
// are access events and do not count.
constexpr std::uint32_t kChangeMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;

void name_this_thread(std::string_view name) {
  // A view cut with `substr` has no terminating null at its end, and the call below needs one.
  const std::string n(name);
  ::pthread_setname_np(::pthread_self(), n.c_str());
}

std::string errno_text(int err) { return IoError::from_errno(err).text; }

}  // namespace

namespace detail {

// Without a `name`, a change to any entry counts. With one, events on the directory itself are
// ignored too, as they arrive with an empty entry.
void ChangeHandler::on_event(std::uint32_t mask, std::string_view entry) {
  if ((mask & kChangeMask) == 0) return;
  if (name && entry != *name) return;
  sender.send(Change{});  // no receiver left: nothing to tell
}

void ChangeHandler::on_error(std::string_view error) {
  emit(LogEvent{LogLevel::Warn, "vesk_config", "vesk-config: watcher error", {{"error", std::string(error)}}});
}

// Watches the parent directory, not the file: an inotify watch follows the inode, so it would lose
// a file that is replaced by a rename, and it could not wait for one that does not exist yet.
base::Result<std::unique_ptr<FileWatcher>, ConfigError> spawn_layer_watcher(const fs::path& path,
                                                                             ChangeChannel::Sender sender,
                                                                             bool create_dir) {
  const fs::path dir = path.parent_path();
  if (dir.empty()) {
    return base::Err{ConfigError::of_io({std::make_error_code(std::errc::invalid_argument), "config path sin parent"})};
  }
  if (create_dir) {
    if (auto r = make_dirs(dir); !r) return base::Err{ConfigError::of_io(r.error())};
  } else {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) {
      return base::Err{ConfigError::of_io(
          {std::make_error_code(std::errc::no_such_file_or_directory), "directorio de capa de sistema ausente"})};
    }
  }
  std::optional<std::string> name;
  // A path ending in a slash has no filename; `name` then stays empty and the handler accepts
  // every entry.
  if (path.has_filename()) name = path.filename().string();
  return FileWatcher::start(dir, ChangeHandler{std::move(name), std::move(sender)});
}

void debounce_loop(ChangeChannel::Receiver receiver, const std::function<void(VeskConfig)>& callback) {
  debounce(receiver, [&] {
    auto read = VeskConfig::from_json_value(efectiva_hasta(std::nullopt));
    // A config that fails to read still reaches the callback, as a default `VeskConfig`; the error
    // itself is not passed on.
    callback(read ? std::move(read).value() : VeskConfig{});
  });
}

}  // namespace detail

// The thread starts last, when both descriptors and the watch exist. On an early return the error
// text is built before `w` is destroyed, so the cleanup cannot overwrite errno first.
base::Result<std::unique_ptr<FileWatcher>, ConfigError> FileWatcher::start(const fs::path& dir,
                                                                           detail::ChangeHandler handler) {
  std::unique_ptr<FileWatcher> w(new FileWatcher(std::move(handler)));
  // Non-blocking mode is what lets the read loop in `run` end with EAGAIN once the queue is empty.
  w->inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->inotify_fd_ < 0) return base::Err{ConfigError::of_watch(errno_text(errno))};
  w->stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w->stop_fd_ < 0) return base::Err{ConfigError::of_watch(errno_text(errno))};
  if (::inotify_add_watch(w->inotify_fd_, dir.c_str(), kChangeMask | IN_ONLYDIR) < 0) {
    return base::Err{ConfigError::of_watch(errno_text(errno))};
  }
  try {
    // The raw pointer stays valid because the object lives on the heap and its destructor joins
    // the thread.
    w->thread_ = std::thread([raw = w.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return base::Err{ConfigError::of_watch(e.what())};
  }
  return w;
}

FileWatcher::~FileWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // Makes the eventfd readable, which wakes the endless poll. The join must come before the
    // closes below, or `run` could still be using the descriptors.
    [[maybe_unused]] const auto n = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void FileWatcher::run() {
  name_this_thread(kNotifierThread);
  alignas(inotify_event) std::array<char, 16 * 1024> buf{};
  for (;;) {
    std::array<pollfd, 2> fds{{{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      handler_.on_error(errno_text(errno));
      std::this_thread::sleep_for(std::chrono::seconds(1));  // no busy loop on a broken poll
      continue;
    }
    // Tested before the inotify descriptor, so a stop request wins over events still queued.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
      handler_.on_error("el notificador dejó de responder");
      return;
    }
    for (;;) {
      const ssize_t n = ::read(inotify_fd_, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) handler_.on_error(errno_text(errno));
        break;
      }
      // Records vary in length: a fixed header, then `ev.len` name bytes padded with nulls. With a
      // 16-byte header and `a.json` padded to 16, `strnlen` yields 6 but `off` must advance by 32.
      for (ssize_t off = 0; off < n;) {
        inotify_event ev{};
        std::memcpy(&ev, buf.data() + off, sizeof ev);
        std::string_view entry;
        if (ev.len > 0) {
          const char* name = buf.data() + off + sizeof(inotify_event);
          entry = std::string_view(name, ::strnlen(name, ev.len));
        }
        handler_.on_event(ev.mask, entry);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
      }
    }
  }
}

// The user layer is required, the context layer optional. If a later step fails, `out` goes out of
// scope and stops the watchers already started.
base::Result<ConfigWatcher, ConfigError> ConfigWatcher::spawn(Callback callback) {
  auto [sender, receiver] = detail::ChangeChannel::make();
  ConfigWatcher out;
  const auto user = user_config_path();
  if (!user) return base::Err{ConfigError::no_config_dir()};
  auto uw = detail::spawn_layer_watcher(*user, sender, true);
  if (!uw) return base::Err{uw.error()};
  out.watchers_.push_back(std::move(uw).value());
  if (const auto context = context_config_path()) {
    auto cw = detail::spawn_layer_watcher(*context, sender, true);
    if (!cw) return base::Err{cw.error()};
    out.watchers_.push_back(std::move(cw).value());
  }
  try {
    // The thread owns the receiver and the callback and touches nothing in `out`, so it can be
    // detached. Nothing joins it, so a callback may still be running after the `ConfigWatcher` is
    // gone.
    std::thread([rx = std::move(receiver), cb = std::move(callback)]() mutable {
      name_this_thread(kDebounceThread);
      detail::debounce_loop(std::move(rx), cb);
    }).detach();
    out.has_thread_ = true;
  } catch (const std::system_error&) {
    // Without the thread changes are not delivered; watching still works.
  }
  return out;
}

// Moving passes on the owning pointers only; each `FileWatcher` keeps its address, which its
// running thread relies on.
ConfigWatcher::ConfigWatcher(ConfigWatcher&&) noexcept = default;
ConfigWatcher& ConfigWatcher::operator=(ConfigWatcher&&) noexcept = default;
ConfigWatcher::~ConfigWatcher() = default;

}  // namespace vesk_config
