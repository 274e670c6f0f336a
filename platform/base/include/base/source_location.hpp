#pragma once
// Where a call was written, for diagnostics that name the caller: the file
// as the compiler was given it and the line. Taken as a defaulted argument,
// `current()` is the caller's place. Used instead of std::source_location,
// which libstdc++ 12 leaves out under clang 14 (the fuzz build's compiler).

#include <cstdint>

namespace base {

class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE()) noexcept {
    return SourceLocation(file, line);
  }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  constexpr SourceLocation(const char* file, std::uint_least32_t line) : file_(file), line_(line) {}

  const char* file_;
  std::uint_least32_t line_;
};

}  // namespace base
