#pragma once
// Lossy UTF-8: valid sequences pass unchanged, each invalid sequence (its
// maximal invalid subpart) becomes U+FFFD.
#include <string>
#include <string_view>

namespace qvl {

std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// A JSON text made readable by a strict reader without losing the rest of
// it: invalid UTF-8 as above, and every \u escape of a UTF-16 surrogate that
// is not part of a high-low pair becomes \ufffd.
std::string json_text_lossy(std::string_view json);

}  // namespace qvl
