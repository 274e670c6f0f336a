#include "sorvane_hal/aviso.hpp"

#include <cerrno>
#include <iterator>
#include <mutex>
#include <string>

#include <unistd.h>

namespace sorvane_hal::aviso {

std::atomic<bool> ENMUDECIDO{false};

namespace {
std::mutex& stderr_lock() {
  static std::mutex m;
  return m;
}
}  // namespace

bool enmudecido() { return ENMUDECIDO.load(std::memory_order_relaxed); }

void escribir_linea(std::string_view texto) {
  if (enmudecido()) return;
  std::string linea;
  linea.reserve(texto.size() + 1);
  linea.append(texto);
  linea.push_back('\n');

  std::lock_guard lock(stderr_lock());
  const char* p = linea.data();
  size_t left = linea.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A reader that has gone will never come back: mute for good. Any
      // other failure (a full disk, say) loses this line only.
      if (errno == EPIPE) ENMUDECIDO.store(true, std::memory_order_relaxed);
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void escribir_formato(fmt::string_view plantilla, fmt::format_args args) {
  fmt::memory_buffer buf;
  fmt::vformat_to(std::back_inserter(buf), plantilla, args);
  escribir_linea(std::string_view(buf.data(), buf.size()));
}

}  // namespace sorvane_hal::aviso
