#pragma once
// The self-update commands: check and download through the update sidecar,
// apply by restarting into the downloaded executable.
#include <memory>
#include <string>

#include "lib/result.h"
#include "shell/shell.h"

namespace qvl::commands {

Result<std::string> check_launcher_update(std::shared_ptr<shell::AppHandle> app,
                                          std::string install_path, std::string launcher_version);
Result<std::string> download_launcher_update(std::shared_ptr<shell::AppHandle> app,
                                             std::string install_path,
                                             std::string launcher_version, std::string update_guid);
// On success the process ends with exit code 0 and this never returns.
Error apply_launcher_update(const std::string& update_path);

}  // namespace qvl::commands
