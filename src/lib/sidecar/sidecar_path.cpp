#include "lib/sidecar/sidecar_path.h"

#include "lib/process_paths.h"

namespace qvl {

Result<std::filesystem::path> resolve_sidecar_path(std::string_view name) {
  auto exe = current_exe_path();
  if (!exe) return Error{exe.error()};
  return resolve_sidecar_path_beside(exe.value(), name);
}

Result<std::filesystem::path> resolve_sidecar_path_beside(const std::filesystem::path& launcher_exe,
                                                          std::string_view name) {
  // A path with nothing after its root ("/" or empty) names no file, so it has no folder.
  if (launcher_exe.relative_path().empty()) {
    return Error{"current executable path has no parent"};
  }
  std::filesystem::path folder = launcher_exe.parent_path();
  // Development builds keep the launcher in a "deps" folder below the one holding the sidecars.
  if (folder.filename() == "deps" && !folder.parent_path().empty()) {
    folder = folder.parent_path();
  }
  std::filesystem::path joined = folder / std::filesystem::path(std::string(name));
  // The sidecars ship under their Windows file names on every platform; the
  // comparison is byte for byte, so "tool.EXE" still gets the suffix.
  if (joined.extension().native() != ".exe") {
    joined += ".exe";
  }
  return joined;
}

}  // namespace qvl
