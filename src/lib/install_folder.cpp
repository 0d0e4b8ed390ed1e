/*
 * Builds the default install folder, "Games/Quorvalen/" under the user's home. $HOME is used when
 * it is absolute; otherwise the home entry of the password database for the current user id is
 * used. Anything else yields an empty path.
 */
#include "lib/install_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qvl {
namespace {

constexpr std::string_view kInstallFolder = "Games/Quorvalen/";

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string home_from_password_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit; a 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    // Any lookup failure gives an empty text, which default_install_path_in turns into an empty
    // path.
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::string default_install_path_in(std::string_view home) {
  if (!is_absolute(home)) return {};
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  std::string path(home);
  if (path.back() != '/') path += '/';
  path += kInstallFolder;
  return path;
}

std::string default_install_path() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && is_absolute(home)) return default_install_path_in(home);
  return default_install_path_in(home_from_password_database());
}

}  // namespace qvl
