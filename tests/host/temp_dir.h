/*
 * Creates a uniquely named folder under the system temp directory and removes it with its contents
 * on destruction. Copying is deleted, so one object owns the removal.
 */
#pragma once
// A fresh temporary folder for one test, removed with everything in it.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qvl::test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qvl-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so pattern holds the created path afterwards. A
    // failed creation aborts the run.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qvl::test_support
