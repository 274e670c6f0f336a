#pragma once
// The per-file notifier on inotify: one watch on the file's directory (its
// direct entries only), a thread that reads the events and a handler that
// turns those about the file's name into one empty change message each.

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "channel.hpp"
#include "vesk_config/config.hpp"
#include "vesk_config/error.hpp"

namespace vesk_config {

namespace detail {

struct Change {};
using ChangeChannel = Channel<Change>;

// Decides, for each delivery of the notifier, whether it is a change of the
// watched file.
struct ChangeHandler {
  // The watched file's last path component; absent only for a path without
  // one, when every relevant event in the directory counts.
  std::optional<std::string> name;
  ChangeChannel::Sender sender;

  void on_event(std::uint32_t inotify_mask, std::string_view entry);
  void on_error(std::string_view error);
};

}  // namespace detail

class FileWatcher {
 public:
  static base::Result<std::unique_ptr<FileWatcher>, ConfigError> start(const std::filesystem::path& dir,
                                                                        detail::ChangeHandler handler);
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  // Stops the notifier thread (a prompt wake-up, then a join) and drops the
  // handler with its sender.
  ~FileWatcher();

 private:
  explicit FileWatcher(detail::ChangeHandler handler) : handler_(std::move(handler)) {}
  void run();

  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  detail::ChangeHandler handler_;
  std::thread thread_;
};

namespace detail {

// Watches the directory of `path` for changes of its file. With
// `create_dir` the directory is created when missing; without it, it must
// already exist.
base::Result<std::unique_ptr<FileWatcher>, ConfigError> spawn_layer_watcher(const std::filesystem::path& path,
                                                                             ChangeChannel::Sender sender,
                                                                             bool create_dir);

// A burst of changes settles after this long without one, counted from the
// last.
inline constexpr auto kQuiet = std::chrono::milliseconds(200);

// Waits for a change, then for the quiet that ends its burst, then calls
// `reload`; until the channel disconnects. `Rx` is the change channel's
// receiver; tests give one that plays the changes on a virtual clock.
template <class Rx>
void debounce(Rx& receiver, const std::function<void()>& reload) {
  Change change;
  for (;;) {
    if (receiver.recv(change) == ChangeChannel::Recv::Disconnected) return;
    for (;;) {
      const auto r = receiver.recv_for(change, kQuiet);
      if (r == ChangeChannel::Recv::Disconnected) return;
      if (r == ChangeChannel::Recv::Timeout) break;
    }
    reload();
  }
}

// The body of the debounce thread.
void debounce_loop(ChangeChannel::Receiver receiver, const std::function<void(VeskConfig)>& callback);

}  // namespace detail
}  // namespace vesk_config
