#pragma once
// The digest of some bytes as the b3sum command computes it, to check our
// digests against an implementation that is not ours.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace b3sum {

inline std::string de(std::span<const std::uint8_t> data) {
  static int n = 0;
  auto path = std::filesystem::temp_directory_path() /
              ("format_b3sum_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::string out;
  if (FILE* pipe = ::popen(("b3sum --no-names '" + path.string() + "'").c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return out.substr(0, 64);
}

}  // namespace b3sum
