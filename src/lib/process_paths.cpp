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
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{os_error_text(error.value())};
  return path;
}

}  // namespace qvl
