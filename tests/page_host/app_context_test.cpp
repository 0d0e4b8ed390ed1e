// The assembled application context and the real embedded page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/app_context.h"
#include "shell/common/asset_server.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings untranslated so the comparison with a served body is byte-exact;
// a missing file yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const qvl::config::AppContext& context() {
  // The function-local static builds the context once from the generated assets and shares it
  // across every test in this file.
  static const qvl::config::AppContext built = qvl::config::build_app_context(qvl::assets::generated_assets());
  return built;
}

TEST(AppContext, MainWindowIsAFixedFramelessTransparentWindow) {
  const auto& windows = context().config.windows;
  ASSERT_EQ(windows.size(), 1u);
  const auto& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorvalen Launcher");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  // Minimum and maximum equal the initial 1200 by 800 size, which pins the window's dimensions
  // alongside resizable being false.
  EXPECT_EQ(w.min_width, 1200);
  EXPECT_EQ(w.min_height, 800);
  EXPECT_EQ(w.max_width, 1200);
  EXPECT_EQ(w.max_height, 800);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.shadow);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.create);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_FALSE(w.maximized);
  EXPECT_FALSE(w.x);
  EXPECT_FALSE(w.devtools);
  EXPECT_EQ(w.scroll_bar_style, "default");
}

TEST(AppContext, NamesVersionAndSettings) {
  const auto& c = context();
  EXPECT_EQ(c.config.product_name, "QVLauncher");
  EXPECT_EQ(c.config.version, "25.3.3");
  // The parsed package version must agree with the config string "25.3.3", with no prerelease
  // part.
  EXPECT_EQ(c.package_info.version.major, 25u);
  EXPECT_EQ(c.package_info.version.minor, 3u);
  EXPECT_EQ(c.package_info.version.patch, 3u);
  EXPECT_TRUE(c.package_info.version.pre.empty());
  EXPECT_EQ(c.package_info.description, "Quorvalen Game Launcher");
  EXPECT_EQ(c.package_info.crate_name, "quorvalen-launcher");
  EXPECT_FALSE(c.config.security.csp);
  EXPECT_EQ(c.config.build.dev_url.port, 1420);
  EXPECT_EQ(c.config.build.frontend_dist, "../dist");
  EXPECT_EQ(c.config.bundle.external_bin, std::vector<std::string>{"binaries/launcher-sidecar"});
  ASSERT_EQ(c.config.plugins.size(), 1u);
  EXPECT_EQ(c.config.plugins.at("shell"), (nlohmann::json{{"open", true}}));
  EXPECT_FALSE(c.app_icon);
  EXPECT_FALSE(c.permissions.has_app_manifest);
}

TEST(AppContext, VersionAndUrlParsingRejectMalformedText) {
  // Rejected cases: two or four parts, a leading zero, non-digits, an empty part and empty text.
  for (const char* bad : {"25.3", "25.3.3.0", "025.3.3", "a.b.c", "25..3", ""}) {
    EXPECT_THROW(qvl::config::parse_semver(bad), std::invalid_argument) << bad;
  }
  // Text after '-' becomes the prerelease "beta.1" and text after '+' the build "build5".
  const auto v = qvl::config::parse_semver("1.2.3-beta.1+build5");
  EXPECT_EQ(v.pre, "beta.1");
  EXPECT_EQ(v.build, "build5");
  // Rejected cases: no scheme, an empty host, a port above 65535 and a non-numeric port.
  for (const char* bad : {"localhost:1420/", "http://:1420/", "http://host:99999/", "http://host:x/"}) {
    EXPECT_THROW(qvl::config::parse_url(bad), std::invalid_argument) << bad;
  }
}

TEST(AppContext, WindowIconIsTheLogoPictureInPlace) {
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 727u);
  EXPECT_EQ(icon.height, 723u);
  // The buffer holds four bytes per pixel: 727 × 723 × 4 = 2102484.
  EXPECT_EQ(icon.rgba.size(), 2102484u);
  // The emblem sits on a transparent background: corners are clear, the middle is not.
  EXPECT_EQ(icon.rgba[3], 0);
  bool opaque = false;
  // Starting at index 3 and stepping by 4 visits the alpha byte of each pixel.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) opaque = opaque || icon.rgba[i] > 0;
  EXPECT_TRUE(opaque);
}

TEST(EmbeddedPage, EveryBuiltFileIsEmbeddedAndServedWithItsType) {
  const fs::path dist = QVL_PAGE_DIST_DIR;
  const auto& assets = context().assets;
  std::size_t scripts = 0;
  // Each file under the build output maps to a key of its relative path with forward slashes and a
  // leading slash, such as "/assets/app.js".
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    auto served = qvl::shell::serve_asset(assets, key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(std::string(served->body.begin(), served->body.end()), read_file(entry.path())) << key;
    const auto ext = entry.path().extension();
    if (ext == ".js") {
      ++scripts;
      EXPECT_EQ(served->content_type, "text/javascript") << key;
    }
    if (ext == ".css") {
      EXPECT_EQ(served->content_type, "text/css") << key;
    }
    if (ext == ".png") {
      EXPECT_EQ(served->content_type, "image/png") << key;
    }
  }
  EXPECT_GE(scripts, 1u);
  // The page must carry exactly one hash per script file found on disk.
  EXPECT_EQ(assets.hashes_for_page("/index.html").size(), scripts);
}

TEST(EmbeddedPage, TheDocumentIsServedAsStoredForEveryRoute) {
  const auto& assets = context().assets;
  const std::string document = read_file(fs::path(QVL_PAGE_DIST_DIR) / "index.html");
  EXPECT_NE(document.find("<title>Quorvalen Launcher</title>"), std::string::npos);
  EXPECT_NE(document.find("<html lang=\"ru\">"), std::string::npos);
  // Routes with no matching file, such as "/overview" or "/no/such/page", must still get the
  // stored document as text/html.
  for (const char* path : {"/", "/index.html", "/overview", "/playground", "/no/such/page"}) {
    auto served = qvl::shell::serve_asset(assets, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(std::string(served->body.begin(), served->body.end()), document) << path;
    EXPECT_EQ(served->content_type, "text/html") << path;
  }
}

}  // namespace
