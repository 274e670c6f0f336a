#pragma once
// A fresh directory under the system's temporary directory, removed at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace cas_test {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "ormel-cas-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace cas_test
