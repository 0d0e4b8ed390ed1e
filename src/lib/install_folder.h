#pragma once
// The install folder the page starts with until the player picks another.
#include <string>
#include <string_view>

namespace qvl {

// "Games/Quorvalen/" under the given home folder: an absolute path ending in
// the separator. Empty when `home` is not an absolute path.
std::string default_install_path_in(std::string_view home);

// The same under the user's home folder: $HOME when it is absolute, else the
// home folder of the password database; empty when neither is known.
std::string default_install_path();

}  // namespace qvl
