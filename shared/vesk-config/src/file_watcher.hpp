#pragma once
// The per-file notifier on inotify: one watch on the file's directory (its
// direct entries only), a thread that reads the events and a handler that
// turns those about the file's name into one empty change message each.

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

// The body of the debounce thread.
void debounce_loop(ChangeChannel::Receiver receiver, const std::function<void(VeskConfig)>& callback);

}  // namespace detail
}  // namespace vesk_config
