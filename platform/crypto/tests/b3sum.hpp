#pragma once
// The b3sum command as the outside oracle of the digest: the 64 hex digits
// it prints for the bytes given, or an empty text when it cannot be run.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace oracle {

inline std::string b3sum(std::span<const std::uint8_t> data) {
  static int count = 0;
  auto path = std::filesystem::temp_directory_path() /
              ("b3sum_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::string out;
  if (FILE* p = ::popen(("b3sum --no-names '" + path.string() + "'").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  std::filesystem::remove(path);
  return out.substr(0, 64);
}

}  // namespace oracle
