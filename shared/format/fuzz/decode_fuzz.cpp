// libFuzzer target: any bytes to the decoder of a record holding every kind
// of field. Build with clang and -DORMEL_FUZZ=ON.

#include <cstdlib>

#include "../tests/sample.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = format::decode<sample::Everything>(std::span(data, size));
  if (!r.ok()) return 0;
  format::Bytes again = format::encode(*r);
  auto back = format::decode<sample::Everything>(again);
  if (!back.ok() || format::encode(*back) != again) std::abort();
  return 0;
}
