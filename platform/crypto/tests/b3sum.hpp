#pragma once
// The b3sum command as the test oracle for BLAKE3: the 64 lower-case hex
// digits it prints for `data`, or "" when it cannot run.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace b3sum {

inline std::string of(std::span<const std::uint8_t> data) {
  static int llamada = 0;
  auto path = std::filesystem::temp_directory_path() /
              ("b3sum_" + std::to_string(::getpid()) + "_" + std::to_string(llamada++));
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::string cmd = "b3sum --no-names '" + path.string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  std::filesystem::remove(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace b3sum
