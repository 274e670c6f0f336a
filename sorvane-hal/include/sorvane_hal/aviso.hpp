#pragma once
// The one road for diagnostic notices: one line on standard error. Once the
// stream's reader is gone (broken pipe) the writer stays silent for the rest
// of the process, so a closed terminal never turns notices into a failure.

#include <fmt/format.h>

#include <atomic>
#include <string_view>

namespace sorvane_hal::aviso {

// True once a write hit a broken pipe; never goes back to false.
extern std::atomic<bool> ENMUDECIDO;

bool enmudecido();

// Writes the text and one line feed as a single write under a process-wide
// lock. Failures are never reported to the caller.
void escribir_linea(std::string_view texto);

// Formats into a stack buffer, then writes the line. Compiled once here: the
// formatter's machinery for output iterators is a template that every
// includer would otherwise instantiate again.
void escribir_formato(fmt::string_view plantilla, fmt::format_args args);

template <class... Args>
void escribir(fmt::format_string<Args...> plantilla, Args&&... args) {
  // Muted: one atomic load, no formatting.
  if (ENMUDECIDO.load(std::memory_order_relaxed)) return;
  escribir_formato(plantilla, fmt::make_format_args(args...));
}

}  // namespace sorvane_hal::aviso
