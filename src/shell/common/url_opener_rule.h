#pragma once
// Which links the page may open in the default browser.
#include <string_view>

namespace qvl::shell {

// True when the whole text matches ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
// with \w a Unicode word character: one of the four beginnings, at least one
// letter, digit or underscore, then at least one more character of any kind.
bool url_opener_accepts(std::string_view url);

}  // namespace qvl::shell
