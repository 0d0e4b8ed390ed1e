#pragma once
// launch_game and toggle_optional_mod: start the game sidecar with one request
// line and forward its output to the page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"
#include "shell/shell.h"

namespace qvl::commands {

struct LaunchGameArgs {
  std::string profile;
  std::string access_token;
  std::string user_name;
  std::string user_uuid;
  std::int32_t ram = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool full_screen = false;
  std::string hwid;
  std::vector<std::string> optional_mods;
  std::string install_path;
};

struct ToggleOptionalModArgs {
  std::string profile;
  std::string access_token;
  std::string user_name;
  std::string user_uuid;
  std::string hwid;
  std::string mod_name;
  bool mod_enabled = false;
  std::string install_path;
};

// Both run on a task of the asynchronous runtime and answer with
// "Sidecar started" / "Sidecar toggle mod started" or the error text.
Result<std::string> launch_game(std::shared_ptr<shell::AppHandle> app, LaunchGameArgs args);
Result<std::string> toggle_optional_mod(std::shared_ptr<shell::AppHandle> app,
                                        ToggleOptionalModArgs args);

}  // namespace qvl::commands
