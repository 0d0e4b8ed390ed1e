#pragma once
// Where the running launcher lives, as the operating system reports it.
#include <filesystem>

#include "lib/result.h"

namespace qvl {

// The path of the running executable as first learned (start-up asks at
// once); the system's text when it cannot be learned.
Result<std::filesystem::path> current_exe_path();

// The system's text for an errno value: "<message> (os error <n>)".
std::string os_error_text(int error_number);

}  // namespace qvl
