#include "lib/commands/mods_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <string_view>
#include <system_error>

#include "lib/process_paths.h"
#include "lib/utf8.h"

namespace qvl::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModSuffix = "-optional-mod.jar";
constexpr std::string_view kJar = ".jar";

// File status with symbolic links followed.
bool stat_path(const fs::path& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0;
}

bool status_readable(const fs::path& path) {
  struct stat info;
  return stat_path(path, info);
}

// An unreadable working folder counts as an empty path.
fs::path working_folder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  return error ? fs::path() : folder;
}

// A profile is one folder name; anything that could step elsewhere selects none.
bool names_single_folder(const std::string& profile) {
  if (profile == "." || profile == "..") return false;
  return profile.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

fs::path find_game_folder_in(const fs::path& exe_path, const fs::path& working_folder) {
  // All four are built before any is tested.
  const std::array<fs::path, 4> candidates = {
      exe_path.parent_path() / "Game",
      working_folder / "target" / "debug" / "Game",
      working_folder / kNativeProjectFolder / "target" / "debug" / "Game",
      working_folder / "Game",
  };
  for (const fs::path& candidate : candidates) {
    if (status_readable(candidate / "game data")) return candidate;
  }
  return candidates[0];
}

Result<fs::path> find_game_folder() {
  auto exe = current_exe_path();
  if (!exe) return Error{exe.error()};
  return find_game_folder_in(exe.value(), working_folder());
}

std::vector<std::string> list_enabled_mods(const fs::path& base_folder,
                                           const std::string& profile) {
  std::vector<std::string> mods;
  if (!names_single_folder(profile)) return mods;

  const fs::path mods_folder = base_folder / "game data" / profile / "mods";
  struct stat info;
  if (!stat_path(mods_folder, info)) return mods;
  DIR* dir = ::opendir(mods_folder.c_str());
  if (dir == nullptr) return mods;

  // Directory order as delivered; a read error ends the listing, as readdir
  // cannot go past it. The name is tested before the file's status is read:
  // the same entries pass, but a folder full of other files costs one status
  // query per optional mod instead of one per file.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!name.ends_with(kModSuffix)) continue;  // byte for byte, case-sensitive
    if (!is_valid_utf8(name)) continue;
    struct stat entry_info;
    if (!stat_path(mods_folder / name, entry_info)) continue;
    if (!S_ISREG(entry_info.st_mode)) continue;
    mods.emplace_back(name.substr(0, name.size() - kJar.size()));
  }
  ::closedir(dir);
  return mods;
}

Result<std::vector<std::string>> get_enabled_mods(const std::string& profile,
                                                  const std::string& install_path) {
  fs::path base_folder;
  if (!install_path.empty()) {
    base_folder = install_path;
  } else {
    auto found = find_game_folder();
    if (!found) return Error{found.error()};
    base_folder = std::move(found).value();
  }
  return list_enabled_mods(base_folder, profile);
}

}  // namespace qvl::commands
