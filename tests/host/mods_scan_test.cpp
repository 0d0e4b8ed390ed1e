/*
 * Tests how the mods listing for a profile is found and filtered. get_enabled_mods reads
 * "<base>/game data/<profile>/mods" and lists entries that resolve to files and end exactly in
 * "-optional-mod.jar", with the ".jar" dropped, in the directory's own order. When the install
 * path is empty, the base comes from find_game_folder, which tries fixed candidates beside the
 * executable and under the working folder. Each test builds its own temporary folder, and
 * WorkingFolder switches the process's working directory, so relative paths in a test resolve
 * against that folder until the guard ends. A missing or unusable folder gives an ok result
 * holding an empty list, never an error.
 */
#include "lib/commands/mods_scan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qvl::commands {
namespace {
namespace fs = std::filesystem;
using Mods = std::vector<std::string>;

// Every test folder is prefixed so a leftover is easy to place.
class TempDir : public qvl::test_support::TempDir {
 public:
  // Every folder is named with the "qvl-mods" prefix.
  TempDir() : qvl::test_support::TempDir("qvl-mods") {}
};

// Switches the process's working folder for one test.
class WorkingFolder {
 public:
  // saved_ is taken before the switch, so the destructor returns to the original folder even when
  // an assertion ends the test early.
  explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  // The content is arbitrary, since only the entry's name and kind matter. The temporary stream
  // closes at the end of the statement, so the file is complete on disk before the next step runs.
  std::ofstream(file) << "jar";
}

fs::path mods_folder(const fs::path& base, const std::string& profile) {
  // The folder name "game data" contains a space, so any path handling that splits on spaces fails
  // here.
  return base / "game data" / profile / "mods";
}

// --- base folder ------------------------------------------------------------

TEST(GetEnabledMods, InstallPathIsUsedAsGivenAndNeverReplaced) {
  TempDir dir;
  touch(mods_folder(dir.path() / "install", "main") / "a-optional-mod.jar");
  // A game folder the search would find, to show a given install path never falls back to it.
  touch(mods_folder(dir.path() / "Game", "main") / "found-optional-mod.jar");
  WorkingFolder cwd(dir.path());

  auto listed = get_enabled_mods("main", (dir.path() / "install").string());
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value(), Mods{"a-optional-mod"});

  auto relative = get_enabled_mods("main", "install");
  ASSERT_TRUE(relative.ok()) << relative.error();
  EXPECT_EQ(relative.value(), Mods{"a-optional-mod"});

  // A missing install folder still returns ok, with an empty list.
  auto missing = get_enabled_mods("main", (dir.path() / "no such folder").string());
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing.value(), Mods{});
}

TEST(GetEnabledMods, AnythingShortOfAListableModsFolderIsAnEmptyList) {
  struct Case {
    const char* name;
    void (*setup)(const fs::path& base);
  };
  // Each setup stops one step short of a listable mods folder. The last case has the folder but no
  // entries in it.
  const Case cases[] = {
      {"no game data", [](const fs::path& base) { fs::create_directories(base); }},
      {"no build folder", [](const fs::path& base) { fs::create_directories(base / "game data"); }},
      {"no mods folder",
       [](const fs::path& base) { fs::create_directories(base / "game data" / "main"); }},
      {"mods is a file", [](const fs::path& base) { touch(base / "game data" / "main" / "mods"); }},
      {"mods is empty", [](const fs::path& base) { fs::create_directories(mods_folder(base, "main")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setup(dir.path());
    auto listed = get_enabled_mods("main", dir.path().string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(), Mods{});
  }
}

TEST(FindGameFolder, CandidatesAreTriedInOrderWithTheExecutableFolderAsFallback) {
  enum Kind { kNone, kFolder, kFile, kDanglingLink, kLinkToFolder };
  struct Case {
    const char* name;
    Kind holds[4];  // what "game data" is in each candidate
    int expected;   // index of the candidate chosen
  };
  // Candidates are, in order, bin/Game beside the executable, work/target/debug/Game,
  // work/src/target/debug/Game and work/Game. The first whose "game data" exists wins, and index 0
  // is the fallback when none does. Existence follows links, so a file counts but a dangling link
  // does not.
  const Case cases[] = {
      {"all four hold it: beside the executable wins", {kFolder, kFolder, kFolder, kFolder}, 0},
      {"beside the executable and working folder", {kFolder, kNone, kNone, kFolder}, 0},
      {"debug output in the working folder", {kNone, kFolder, kFolder, kFolder}, 1},
      {"debug output of the native project", {kNone, kNone, kFolder, kFolder}, 2},
      {"working folder only", {kNone, kNone, kNone, kFolder}, 3},
      {"none: beside the executable", {kNone, kNone, kNone, kNone}, 0},
      {"a file named game data counts", {kNone, kNone, kNone, kFile}, 3},
      {"a dangling link does not count", {kDanglingLink, kNone, kNone, kFolder}, 3},
      {"a link to a folder counts", {kNone, kLinkToFolder, kNone, kFolder}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path exe = dir.path() / "bin" / "quorvalen-launcher";
    const fs::path work = dir.path() / "work";
    const fs::path candidates[4] = {
        dir.path() / "bin" / "Game",
        work / "target" / "debug" / "Game",
        work / "src" / "target" / "debug" / "Game",
        work / "Game",
    };
    fs::create_directories(exe.parent_path());
    fs::create_directories(work);
    for (int i = 0; i < 4; ++i) {
      const fs::path marker = candidates[i] / "game data";
      switch (c.holds[i]) {
        case kNone: break;
        case kFolder: fs::create_directories(marker); break;
        case kFile: touch(marker); break;
        case kDanglingLink:
          fs::create_directories(candidates[i]);
          // The link exists, but its target dir/missing was never created.
          fs::create_symlink(dir.path() / "missing", marker);
          break;
        case kLinkToFolder:
          fs::create_directories(dir.path() / "elsewhere");
          fs::create_directories(candidates[i]);
          fs::create_directory_symlink(dir.path() / "elsewhere", marker);
          break;
      }
    }
    // The executable and working folder are passed in explicitly, so these cases never depend on
    // the real process's paths.
    EXPECT_EQ(find_game_folder_in(exe, work), candidates[c.expected]);
  }
}

TEST(FindGameFolder, UnreadableWorkingFolderLeavesRelativeCandidates) {
  TempDir dir;
  touch(dir.path() / "Game" / "game data");
  WorkingFolder cwd(dir.path());
  // An empty working folder makes the last candidate plain "Game", found from the process's own.
  EXPECT_EQ(find_game_folder_in(dir.path() / "bin" / "launcher", fs::path()), fs::path("Game"));
}

TEST(GetEnabledMods, EmptyInstallPathFindsTheGameFolderOfTheRunningProcess) {
  TempDir dir;
  touch(mods_folder(dir.path() / "Game", "main") / "found-optional-mod.jar");
  WorkingFolder cwd(dir.path());

  // The test passes only if no candidate near the real test executable holds "game data". Only
  // then does the working-folder candidate dir/Game win.
  auto folder = find_game_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), dir.path() / "Game");

  auto listed = get_enabled_mods("main", "");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value(), Mods{"found-optional-mod"});
}

// --- entries ----------------------------------------------------------------

TEST(GetEnabledMods, OnlyFilesEndingExactlyInTheSuffixAreListed) {
  enum Kind { kFile, kFolder, kLinkToFile, kLinkToFolder, kDanglingLink, kFifo };
  struct Case {
    const char* name;
    std::string entry;
    Kind kind;
    Mods expected;
  };
  // The suffix match is byte-exact and case-sensitive. "-optional-mod.jar" alone is listed, but
  // "optional-mod.jar" lacks the hyphen. Folders, links to folders, dangling links, pipes and
  // names that are not valid UTF-8 are all dropped.
  const Case cases[] = {
      {"plain", "alpha-optional-mod.jar", kFile, {"alpha-optional-mod"}},
      {"suffix alone", "-optional-mod.jar", kFile, {"-optional-mod"}},
      {"non-ASCII name", "мод-optional-mod.jar", kFile, {"мод-optional-mod"}},
      {"upper-case extension", "alpha-optional-mod.JAR", kFile, {}},
      {"other case inside the suffix", "alpha-Optional-mod.jar", kFile, {}},
      {"suffix not at the end", "alpha-optional-mod.jar.off", kFile, {}},
      {"shorter than the suffix", "optional-mod.jar", kFile, {}},
      {"plain jar", "alpha.jar", kFile, {}},
      {"folder with the suffix", "beta-optional-mod.jar", kFolder, {}},
      {"link to a file", "link-optional-mod.jar", kLinkToFile, {"link-optional-mod"}},
      {"link to a folder", "link-optional-mod.jar", kLinkToFolder, {}},
      {"dangling link", "gone-optional-mod.jar", kDanglingLink, {}},
      {"named pipe", "pipe-optional-mod.jar", kFifo, {}},
      {"name not valid UTF-8", "\xff\xfe-optional-mod.jar", kFile, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path mods = mods_folder(dir.path(), "main");
    fs::create_directories(mods);
    const fs::path entry = mods / c.entry;
    switch (c.kind) {
      case kFile: touch(entry); break;
      case kFolder: fs::create_directories(entry); break;
      case kLinkToFile:
        touch(dir.path() / "store" / "real.bin");
        fs::create_symlink(dir.path() / "store" / "real.bin", entry);
        break;
      case kLinkToFolder:
        fs::create_directories(dir.path() / "store");
        fs::create_directory_symlink(dir.path() / "store", entry);
        break;
      case kDanglingLink: fs::create_symlink(dir.path() / "missing.jar", entry); break;
      // mkfifo creates a named pipe with the suffix, to check that a non-file entry is skipped.
      case kFifo: ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); break;
    }
    auto listed = get_enabled_mods("main", dir.path().string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(), c.expected);
  }
}

TEST(GetEnabledMods, ProfileThatIsNotOneFolderNameSelectsNothing) {
  // Each row places a mod where joining the profile blindly would find it.
  struct Case {
    std::string profile;
    fs::path mod;  // relative to the base folder
    Mods expected;
  };
  // The profile must be one plain folder name. A "/" or "\\" separator, a drive-like "c:", "." and
  // ".." each select nothing, even though a naive join would reach the mod placed there.
  const Case cases[] = {
      {"main", "game data/main/mods/a-optional-mod.jar", {"a-optional-mod"}},
      {"a/b", "game data/a/b/mods/a-optional-mod.jar", {}},
      {"a\\b", "game data/a\\b/mods/a-optional-mod.jar", {}},
      {"c:", "game data/c:/mods/a-optional-mod.jar", {}},
      {".", "game data/mods/a-optional-mod.jar", {}},
      {"..", "mods/a-optional-mod.jar", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    TempDir dir;
    touch(dir.path() / c.mod);
    auto listed = get_enabled_mods(c.profile, dir.path().string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(), c.expected);
  }
}

TEST(GetEnabledMods, KeepsTheDirectorysOwnOrder) {
  TempDir dir;
  const fs::path mods = mods_folder(dir.path(), "main");
  fs::create_directories(mods);
  // Forty suffixed files are interleaved with forty plain ".jar" files, so the filter and the
  // ordering are checked together.
  for (int i = 0; i < 40; ++i) {
    touch(mods / ("mod" + std::to_string(i) + "-optional-mod.jar"));
    touch(mods / ("mod" + std::to_string(i) + ".jar"));
  }

  Mods expected;
  DIR* listing = ::opendir(mods.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    // substr drops the four characters of ".jar", so "mod3-optional-mod.jar" becomes
    // "mod3-optional-mod". This mirrors the listing's naming while keeping readdir's order.
    if (name.ends_with("-optional-mod.jar")) expected.push_back(name.substr(0, name.size() - 4));
  }
  ::closedir(listing);
  ASSERT_EQ(expected.size(), 40u);
  // If readdir already returned sorted names, a listing that sorts could not be told apart from
  // one that keeps directory order.
  ASSERT_FALSE(std::is_sorted(expected.begin(), expected.end()))
      << "this file system lists in sorted order, so the test cannot tell sorting apart";

  auto listed = get_enabled_mods("main", dir.path().string());
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value(), expected);
}

}  // namespace
}  // namespace qvl::commands
