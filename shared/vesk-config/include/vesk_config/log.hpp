#pragma once
// A minimal structured logging facade: events with a level, a target, a
// message and named fields recorded as display text. Without a collector the
// events go nowhere.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_config {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

struct LogEvent {
  LogLevel level = LogLevel::Warn;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

using LogCollector = std::function<void(const LogEvent&)>;

// Installs `collector` (an empty one removes it) and returns the previous
// one. Events may be emitted from any thread; the collector is called under
// a lock, one event at a time.
LogCollector set_log_collector(LogCollector collector);

void emit(LogEvent event);

}  // namespace vesk_config
