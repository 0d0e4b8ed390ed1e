/*
 * Tests how a sidecar executable's path is derived from the launcher's path.
 * resolve_sidecar_path_beside takes the launcher path as given. resolve_sidecar_path starts from
 * the running executable. The cases fix the naming and location rules and the single error.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/sidecar/sidecar_path.h"

namespace qvl {
namespace {

struct PathCase {
  const char* what;
  const char* launcher_exe;
  const char* sidecar;
  const char* expected;
};

// The sidecar sits in the launcher's folder, or one folder up when that folder is named exactly
// "deps", case-sensitively. ".exe" is appended unless the name already ends in exactly ".exe".
// Only the file name is checked, so "/opt/qv.exe/..." still gets ".exe" added. An executable
// itself named "deps" does not trigger the parent rule.
TEST(SidecarPath, FollowsTheLocationRule) {
  const PathCase cases[] = {
      {"game sidecar beside the launcher", "/opt/qv/quorvalen-launcher", "launcher-sidecar",
       "/opt/qv/launcher-sidecar.exe"},
      {"update sidecar", "/opt/qv/quorvalen-launcher", "jzq-launcher-sidecar",
       "/opt/qv/jzq-launcher-sidecar.exe"},
      {"name already ending in .exe", "/opt/qv/quorvalen-launcher", "tool.exe", "/opt/qv/tool.exe"},
      {"other extension keeps its dots", "/opt/qv/quorvalen-launcher", "tool.bin",
       "/opt/qv/tool.bin.exe"},
      {"extension test is case-sensitive", "/opt/qv/quorvalen-launcher", "tool.EXE",
       "/opt/qv/tool.EXE.exe"},
      {"several dots in the name", "/opt/qv/quorvalen-launcher", "my.side.car",
       "/opt/qv/my.side.car.exe"},
      {"dots in the folder do not count", "/opt/qv.exe/quorvalen-launcher", "launcher-sidecar",
       "/opt/qv.exe/launcher-sidecar.exe"},
      {"deps folder looks one folder up", "/opt/qv/deps/quorvalen-launcher", "launcher-sidecar",
       "/opt/qv/launcher-sidecar.exe"},
      {"deps right below the root", "/deps/quorvalen-launcher", "launcher-sidecar",
       "/launcher-sidecar.exe"},
      {"only a folder named exactly deps", "/opt/mydeps/quorvalen-launcher", "launcher-sidecar",
       "/opt/mydeps/launcher-sidecar.exe"},
      {"deps rule is case-sensitive", "/opt/Deps/quorvalen-launcher", "launcher-sidecar",
       "/opt/Deps/launcher-sidecar.exe"},
      {"an executable named deps is no folder", "/opt/qv/deps", "launcher-sidecar",
       "/opt/qv/launcher-sidecar.exe"},
  };
  for (const auto& c : cases) {
    auto path = resolve_sidecar_path_beside(c.launcher_exe, c.sidecar);
    // ASSERT stops the case here, so value() is read only on success.
    ASSERT_TRUE(path.ok()) << c.what << ": " << path.error();
    EXPECT_EQ(path.value(), std::filesystem::path(c.expected)) << c.what;
  }
}

TEST(SidecarPath, ExecutablePathWithoutFolderIsAnError) {
  // "/" has no parent folder to put the sidecar in, so an error text comes back instead of a path.
  auto path = resolve_sidecar_path_beside("/", "launcher-sidecar");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "current executable path has no parent");
}

TEST(SidecarPath, RunningExecutableIsTheStartingPoint) {
  auto path = resolve_sidecar_path("launcher-sidecar");
  ASSERT_TRUE(path.ok()) << path.error();
  // On Linux /proc/self/exe links to the running test binary, which gives the expected starting
  // point without going through the code under test.
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(path.value(), exe.parent_path() / "launcher-sidecar.exe");
}

}  // namespace
}  // namespace qvl
