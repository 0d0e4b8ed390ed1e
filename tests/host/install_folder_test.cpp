// The default install folder handed to the page.
#include "lib/install_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(DefaultInstallPath, IsAbsoluteUnderTheHomeFolderAndEndsInTheSeparator) {
  // Trailing and doubled slashes on the home folder collapse to a single separator. A home that is
  // empty, relative or "~" yields an empty path rather than a guessed one.
  const std::pair<const char*, const char*> rows[] = {
      {"/home/steve", "/home/steve/Games/Quorvalen/"},
      {"/home/steve/", "/home/steve/Games/Quorvalen/"},
      {"/home/steve///", "/home/steve/Games/Quorvalen/"},
      {"/", "/Games/Quorvalen/"},
      {"//", "/Games/Quorvalen/"},
      {"/home/Иван Петров", "/home/Иван Петров/Games/Quorvalen/"},
      {"", ""},
      {"home/steve", ""},
      {"~", ""},
  };
  for (const auto& [home, expected] : rows) {
    EXPECT_EQ(qvl::default_install_path_in(home), expected) << home;
  }
}

// Sets or clears $HOME for one test.
class HomeVariable {
 public:
  explicit HomeVariable(const char* value) {
    // The old value is kept only when HOME was set, so the destructor can either restore it or
    // remove HOME again, leaving the environment as it found it.
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value != nullptr) {
      ::setenv("HOME", value, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~HomeVariable() {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(DefaultInstallPath, TakesHomeFromTheEnvironmentElseThePasswordDatabase) {
  {
    HomeVariable home("/srv/players/steve");
    EXPECT_EQ(qvl::default_install_path(), "/srv/players/steve/Games/Quorvalen/");
  }
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const std::string expected = qvl::default_install_path_in(entry->pw_dir);
  // nullptr removes HOME, while "" and "relative/home" set it to values that default_install_path
  // must reject. In each case the result must equal the path built from the password database's
  // home folder.
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    HomeVariable home(unusable);
    EXPECT_EQ(qvl::default_install_path(), expected) << (unusable ? unusable : "(unset)");
  }
}

}  // namespace
