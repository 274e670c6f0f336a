#include "vesk_config/log.hpp"

#include <mutex>

namespace vesk_config {
namespace {

std::mutex& collector_mutex() {
  static std::mutex m;
  return m;
}
LogCollector& collector() {
  static LogCollector c;
  return c;
}

}  // namespace

LogCollector set_log_collector(LogCollector c) {
  std::lock_guard lock(collector_mutex());
  std::swap(collector(), c);
  return c;
}

void emit(LogEvent event) {
  std::lock_guard lock(collector_mutex());
  if (collector()) collector()(event);
}

}  // namespace vesk_config
