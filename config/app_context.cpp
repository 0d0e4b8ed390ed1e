/*
 * Assembles the launcher's fixed startup context from constants of the build. build_app_context
 * fills an AppConfig with the one window from main_window, parses the development URL with
 * parse_url and the configured version string with parse_semver, then packs these with the package
 * info, default window icon, permission state and the caller's assets into one AppContext. Both
 * parsers throw std::invalid_argument on malformed text, so a wrong constant ends
 * build_app_context with an exception instead of yielding a half-filled context.
 */
#include "config/app_context.h"

#include <charconv>
#include <stdexcept>

#include "build_settings.h"

namespace qvl::config {
namespace {

// Parses one numeric part of a version; the whole text is passed only for the error message.
// from_chars must consume every character, so "1a" or an empty part throws, a value past the
// uint64 range throws through the errc check, and a leading zero is refused unless the part is
// just "0": "01" throws, "0" gives 0.
std::uint64_t parse_number(std::string_view text, const std::string& whole) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Semantic versions allow no leading zeros and nothing but digits.
  if (error != std::errc{} || end != text.data() + text.size() ||
      (text.size() > 1 && text.front() == '0')) {
    throw std::invalid_argument("invalid version: " + whole);
  }
  return value;
}

// Minimum and maximum sizes both equal the 1200x800 default, so with resizable false the window
// keeps that one size.
WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Quorvalen Launcher";
  window.width = 1200;
  window.height = 800;
  window.min_width = 1200;
  window.min_height = 800;
  window.max_width = 1200;
  window.max_height = 800;
  window.resizable = false;
  window.decorations = false;
  window.transparent = true;
  return window;
}

}  // namespace

// The "+build" suffix is cut before the "-pre" suffix, so their dots never reach the dot count:
// "1.2.3-rc.1+sha.5" gives pre "rc.1" and build "sha.5", and a "-" inside the build part is never
// split off as a prerelease.
SemVer parse_semver(const std::string& text) {
  SemVer version;
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  const auto first = rest.find('.');
  const auto second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos) {
    throw std::invalid_argument("invalid version: " + text);
  }
  version.major = parse_number(rest.substr(0, first), text);
  version.minor = parse_number(rest.substr(first + 1, second - first - 1), text);
  version.patch = parse_number(rest.substr(second + 1), text);
  return version;
}

Url parse_url(const std::string& text) {
  Url url;
  const auto scheme_end = text.find("://");
  // Text without "://", or with nothing before it, has no scheme and throws.
  if (scheme_end == std::string::npos || scheme_end == 0) throw std::invalid_argument("invalid url: " + text);
  url.scheme = text.substr(0, scheme_end);
  const auto authority_start = scheme_end + 3;
  // Without a "/" after the authority, substr takes the rest of the text as the authority and the
  // path falls back to "/".
  const auto path_start = text.find('/', authority_start);
  std::string authority = text.substr(authority_start, path_start - authority_start);
  url.path = path_start == std::string::npos ? "/" : text.substr(path_start);
  // The last colon splits off the port: "localhost:1420" gives host "localhost" and port 1420. An
  // empty port text, as in "host:", fails from_chars and throws.
  if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc{} || end != port.data() + port.size() || value > 65535) {
      throw std::invalid_argument("invalid url: " + text);
    }
    url.port = static_cast<std::uint16_t>(value);
    authority.resize(colon);
  }
  if (authority.empty()) throw std::invalid_argument("invalid url: " + text);
  url.host = authority;
  return url;
}

AppContext build_app_context(assets::EmbeddedAssets assets) {
  AppConfig config;
  config.product_name = "QVLauncher";
  config.version = "25.3.3";
  config.identifier = std::string(build_settings::identifier);
  config.windows.push_back(main_window());
  config.build.dev_url = parse_url("http://localhost:1420/");
  config.build.frontend_dist = "../dist";
  config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                        "icons/icon.icns", "icons/icon.ico"};
  config.bundle.external_bin = {"binaries/launcher-sidecar"};
  config.plugins.emplace("shell", nlohmann::json{{"open", true}});

  // The package version is parsed from config.version, so the two always agree: "25.3.3" gives 25,
  // 3 and 3 with empty pre and build.
  PackageInfo package;
  package.name = "QVLauncher";
  package.version = parse_semver(config.version);
  package.authors = std::string(build_settings::authors);
  package.description = "Quorvalen Game Launcher";
  package.crate_name = "quorvalen-launcher";

  return AppContext{
      .config = std::move(config),
      .package_info = std::move(package),
      .app_icon = std::nullopt,
      .default_window_icon = default_window_icon(),
      .permissions = build_permission_state(),
      .assets = std::move(assets),
  };
}

}  // namespace qvl::config
