#pragma once
// The application context: everything the window shell needs to start this
// application, fixed when the launcher is built and never changed afterwards.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/embedded_assets.h"
#include "config/permission_state.h"
#include "config/window_icon.h"

namespace qvl::config {

// One window of the configuration. Every setting of the shell's window record
// is written out, in the shell's field order; absent values are std::nullopt.
// Sizes and positions are logical pixels.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<bool> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<std::string> theme;
  std::optional<std::string> title_bar_style;
  std::optional<std::string> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<std::string> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<std::string> background_color;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  std::string scroll_bar_style = "default";
};

// A parsed URL of the build settings (scheme, host, port, path).
struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
};

struct BuildSettings {
  Url dev_url;
  std::string frontend_dist;
};

struct BundleSettings {
  std::vector<std::string> icon;
  std::vector<std::string> external_bin;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  BuildSettings build;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BundleSettings bundle;
  // Per-plugin settings, keyed by the plugin's name.
  std::map<std::string, nlohmann::json> plugins;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  std::optional<std::string> app_icon;  // none
  WindowIcon default_window_icon;
  PermissionState permissions;
  assets::EmbeddedAssets assets;
};

// Parses "x.y.z[-pre][+build]"; throws std::invalid_argument on malformed text.
SemVer parse_semver(const std::string& text);
// Parses "scheme://host[:port]/path"; throws std::invalid_argument on malformed text.
Url parse_url(const std::string& text);

// Assembles the context. Every value is a constant of the build; a failure
// here (which these constants never cause) throws and ends the context thread.
AppContext build_app_context(assets::EmbeddedAssets assets);

}  // namespace qvl::config
