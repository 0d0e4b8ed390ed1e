#pragma once
// Lossy UTF-8: valid sequences pass unchanged, each invalid sequence (its
// maximal invalid subpart) becomes U+FFFD.
#include <string>
#include <string_view>

namespace qvl {

std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace qvl
