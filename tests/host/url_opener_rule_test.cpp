// Which links the page may hand to the default browser.
#include <gtest/gtest.h>

#include "shell/common/url_opener_rule.h"

namespace {

TEST(UrlOpenerRule, AcceptsOnlyTheFourBeginningsWithAWordAndMore) {
  const std::pair<const char*, bool> rows[] = {
      {"https://ab", true},
      {"https://a/", true},
      {"https://a\n", false},
      {"https://ab\n", true},
      {"https://a", false},
      {"https://", false},
      {"https:///path", false},
      {"https://-x", false},
      {"http://example.org/page?q=1", true},
      {"mailto:ab", true},
      {"mailto:a", false},
      {"mailto:a@b", true},
      {"tel:12", true},
      {"tel:1", false},
      {"tel:+12", false},
      {"ftp://files.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false},
      {" https://example.org", false},
      {"https://пример.рф", true},
      {"https://_x", true},
      {"", false},
  };
  for (const auto& [url, accepted] : rows) {
    // Streaming the link into the failure message names the row that failed.
    EXPECT_EQ(qvl::shell::url_opener_accepts(url), accepted) << url;
  }
}

TEST(UrlOpenerRule, RefusesTextThatIsNotUtf8) {
  // A lone 0xff byte never occurs in valid UTF-8, so the link is refused even though it has two
  // characters after the scheme.
  EXPECT_FALSE(qvl::shell::url_opener_accepts(std::string_view("https://a\xff", 10)));
}

}  // namespace
