#include "vesk_config/log.hpp"

#include <mutex>

namespace vesk_config {
namespace {

// Never destroyed: a watcher's detached thread may still emit while the
// process runs its exit handlers.
std::mutex& collector_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
LogCollector& collector() {
  static auto* c = new LogCollector;
  return *c;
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
