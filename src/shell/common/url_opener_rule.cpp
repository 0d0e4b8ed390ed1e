#include "shell/common/url_opener_rule.h"

#include <glib.h>

#include <array>

namespace qvl::shell {
namespace {

// A Unicode word character: letters, marks, decimal digits, connector
// punctuation (the underscore among them) and the joiners.
bool is_word(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
      return true;
    default:
      return c == 0x200C || c == 0x200D;
  }
}

}  // namespace

bool url_opener_accepts(std::string_view url) {
  if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return false;
  static constexpr std::array<std::string_view, 4> kBeginnings = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view beginning : kBeginnings) {
    if (!url.starts_with(beginning)) continue;
    const char* p = url.data() + beginning.size();
    const char* end = url.data() + url.size();
    // At least one word character; the ".+" after it needs one more
    // character, which a longer run of word characters also provides.
    std::size_t word_chars = 0;
    while (p < end && is_word(g_utf8_get_char(p))) {
      ++word_chars;
      p = g_utf8_next_char(p);
    }
    if (word_chars == 0) continue;
    // ".+" takes any character but a line feed.
    if (word_chars >= 2 || (p < end && *p != '\n')) return true;
  }
  return false;
}

}  // namespace qvl::shell
