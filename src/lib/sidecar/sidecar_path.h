#pragma once
// Where a sidecar program is looked for: beside the launcher executable.
#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace qvl {

// The sidecar `name` beside the running launcher executable.
Result<std::filesystem::path> resolve_sidecar_path(std::string_view name);

// The same rule for a given launcher executable path.
Result<std::filesystem::path> resolve_sidecar_path_beside(const std::filesystem::path& launcher_exe,
                                                          std::string_view name);

}  // namespace qvl
