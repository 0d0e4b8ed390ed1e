#pragma once
// The sidecar commands with the launcher's executable path given, so a caller
// (the commands themselves, and tests) decides where the sidecar is looked
// for; the forwarding tasks; the update stop tests.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib/commands/game_commands.h"
#include "lib/result.h"
#include "lib/sidecar/sidecar_runner.h"
#include "shell/shell.h"

namespace qvl::commands {

inline constexpr std::string_view kGameSidecarName = "launcher-sidecar";
inline constexpr std::string_view kUpdateSidecarName = "jzq-launcher-sidecar";

Result<std::string> launch_game_beside(const std::filesystem::path& launcher_exe,
                                       std::shared_ptr<shell::AppHandle> app, LaunchGameArgs args);
Result<std::string> toggle_optional_mod_beside(const std::filesystem::path& launcher_exe,
                                               std::shared_ptr<shell::AppHandle> app,
                                               ToggleOptionalModArgs args);

// Detached tasks: relay every stdout line (echo, then `sidecar-log`) until the
// channel closes; everything else is discarded, except that a launch sidecar
// ending abnormally with its run still open gets one "ERROR" line of the
// launcher's own (see RunEndWatch).
void forward_sidecar_output(SidecarReceiver receiver, std::shared_ptr<shell::AppHandle> app);
void forward_toggle_sidecar_output(SidecarReceiver receiver, std::shared_ptr<shell::AppHandle> app);

Result<std::string> check_launcher_update_beside(const std::filesystem::path& launcher_exe,
                                                 std::shared_ptr<shell::AppHandle> app,
                                                 std::string install_path,
                                                 std::string launcher_version);
Result<std::string> download_launcher_update_beside(const std::filesystem::path& launcher_exe,
                                                    std::shared_ptr<shell::AppHandle> app,
                                                    std::string install_path,
                                                    std::string launcher_version,
                                                    std::string update_guid);

// Whether a decoded update-sidecar line ends the check / the download.
bool meets_check_stop_test(std::string_view line);
bool meets_download_stop_test(std::string_view line);

}  // namespace qvl::commands
