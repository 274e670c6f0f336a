#pragma once
// Keeps a program's view of the configuration current: watches the user and
// context layer files, waits for 200 ms of quiet after a burst of changes,
// reloads the effective configuration and hands it to the callback, on the
// watcher's own debounce thread.

#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "vesk_config/config.hpp"
#include "vesk_config/error.hpp"

namespace vesk_config {

class FileWatcher;

class ConfigWatcher {
 public:
  using Callback = std::function<void(VeskConfig)>;

  // Creates the configuration directory when missing. Without a debounce
  // thread (it could not be started) the watcher is still returned, and
  // changes are then not delivered.
  static base::Result<ConfigWatcher, ConfigError> spawn(Callback callback);

  ConfigWatcher(ConfigWatcher&&) noexcept;
  ConfigWatcher& operator=(ConfigWatcher&&) noexcept;
  // Stops watching; the debounce thread then ends on its own, without a last
  // reload. Does not wait for it.
  ~ConfigWatcher();

  bool has_thread() const { return has_thread_; }

 private:
  ConfigWatcher() = default;
  std::vector<std::unique_ptr<FileWatcher>> watchers_;
  bool has_thread_ = false;
};

}  // namespace vesk_config
