#include "lib/process_paths.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace qvl {

std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

Result<std::filesystem::path> current_exe_path() {
  // Learned once (start-up asks first), so a folder renamed or removed while
  // the launcher runs does not change where its sidecars are looked for.
  static const Result<std::filesystem::path> path = []() -> Result<std::filesystem::path> {
    std::error_code error;
    auto found = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Error{os_error_text(error.value())};
    return found;
  }();
  return path;
}

}  // namespace qvl
