#pragma once
// get_enabled_mods: the enabled optional mods of a game build, from its mods folder.
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qvl::commands {

// Name of the native project folder in the development tree; a development
// build runs from "<working folder>/src/target/debug".
inline constexpr const char* kNativeProjectFolder = "src";

Result<std::vector<std::string>> get_enabled_mods(const std::string& profile,
                                                  const std::string& install_path);

// The "Game" folder that holds "game data": beside the executable, in the
// development tree's build-output folders, or in the working folder; the one
// beside the executable when none holds it. Fails only when the executable's
// own path cannot be learned.
Result<std::filesystem::path> find_game_folder();

// find_game_folder with the executable path and working folder given; an
// unreadable working folder is passed as an empty path.
std::filesystem::path find_game_folder_in(const std::filesystem::path& exe_path,
                                          const std::filesystem::path& working_folder);

// The enabled optional mods below `base_folder`/"game data"/`profile`/"mods",
// in directory order; empty whenever that folder cannot be listed.
std::vector<std::string> list_enabled_mods(const std::filesystem::path& base_folder,
                                           const std::string& profile);

}  // namespace qvl::commands
