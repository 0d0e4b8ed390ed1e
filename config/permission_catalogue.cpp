/*
 * Builds the permission catalogue from tables compiled into the program. Each ManifestData row
 * pairs a manifest name with its command list and the members of its default set;
 * build_permission_catalogue turns each command into one "allow-" and one "deny-" entry and each
 * default member into a member of that manifest's "default" group. The identifier helpers and
 * plugin_name_of are exported so the permission set can name entries and build command keys the
 * same way. The result is a map ordered by manifest name, so the order of the rows in the table
 * does not change it.
 */
#include "config/permission_catalogue.h"

#include <span>
#include <utility>

namespace qvl::config {
namespace {

// Commands of each manifest in byte order, and the members of its default set
// in their fixed order (by command name; core's members are set references).
constexpr std::string_view core_default[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default"};

// The "qvl_version" literal spells the header's shell_version_command, the shell's own version
// query.
constexpr std::string_view app_commands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon",
    "fetch_data_store_identifiers", "identifier", "name", "qvl_version", "register_listener",
    "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility", "version"};

// Default members are plain command names; build_permission_catalogue turns each into its allow
// identifier, so "qvl_version" becomes the member "allow-qvl-version". A name missing from the
// command list would leave a member with no entry, which resolve_permission in the permission set
// reports as an unknown permission.
constexpr std::string_view app_default[] = {
    "version", "name", "qvl_version", "identifier", "bundle_type", "register_listener",
    "remove_listener"};

constexpr std::string_view event_commands[] = {
    "emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view event_default[] = {
    "listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view image_commands[] = {
    "from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view image_default[] = {
    "new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view menu_commands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};

constexpr std::string_view menu_default[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};

constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};

constexpr std::string_view path_default[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
    "is_absolute"};

constexpr std::string_view resources_commands[] = {
    "close"};

constexpr std::string_view resources_default[] = {
    "close"};

constexpr std::string_view tray_commands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
    "set_visible"};

constexpr std::string_view tray_default[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};

// Only queries and the devtools toggle are in this default set; the webview creation commands are
// granted by name in the permission set's granted_terms.
constexpr std::string_view webview_default[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

constexpr std::string_view window_commands[] = {
    "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
    "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
    "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable",
    "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
    "title", "toggle_maximize", "unmaximize", "unminimize"};

// Members here are queries plus internal_toggle_maximize; commands that change the window, such as
// close or start_dragging, are granted one by one in granted_terms.
constexpr std::string_view window_default[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
    "is_enabled", "title", "current_monitor", "primary_monitor", "monitor_from_point",
    "available_monitors", "cursor_position", "theme", "is_always_on_top",
    "internal_toggle_maximize"};

constexpr std::string_view dialog_commands[] = {
    "ask", "confirm", "message", "open", "save"};

constexpr std::string_view dialog_default[] = {
    "ask", "confirm", "message", "save", "open"};

constexpr std::string_view http_commands[] = {
    "fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"};

constexpr std::string_view http_default[] = {
    "fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};

constexpr std::string_view shell_commands[] = {
    "execute", "kill", "open", "spawn", "stdin_write"};

// The shell default holds only open; spawn and stdin_write get no grant through "shell:default"
// and are granted by name in granted_terms.
constexpr std::string_view shell_default[] = {
    "open"};

// The spans view the static arrays above, so each row refers to storage that lives for the whole
// program.
struct ManifestData {
  std::string_view name;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_members;
};

// The umbrella "core" row has an empty command list, which is how build_permission_catalogue
// recognises that its default members are already "<manifest>:<set>" references rather than
// command names.
constexpr ManifestData manifests[] = {
    {"core", {}, core_default},
    {"core:app", app_commands, app_default},
    {"core:event", event_commands, event_default},
    {"core:image", image_commands, image_default},
    {"core:menu", menu_commands, menu_default},
    {"core:path", path_commands, path_default},
    {"core:resources", resources_commands, resources_default},
    {"core:tray", tray_commands, tray_default},
    {"core:webview", webview_commands, webview_default},
    {"core:window", window_commands, window_default},
    {"dialog", dialog_commands, dialog_default},
    {"http", http_commands, http_default},
    {"shell", shell_commands, shell_default},
};

// Replaces only underscores: "set_as_app_menu" becomes "set-as-app-menu"; letters keep their case.
std::string hyphenated(std::string_view command) {
  std::string text(command);
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

// Only the identifier is set; version, description, scopes and platforms stay empty, and the
// caller adds the one allowed or denied command.
PermissionEntry make_entry(std::string id) {
  PermissionEntry entry;
  entry.permission_id = std::move(id);
  return entry;
}

}  // namespace

// allow_identifier("toggle_maximize") gives "allow-toggle-maximize", the form in which
// granted_terms names single commands.
std::string allow_identifier(std::string_view command) { return "allow-" + hyphenated(command); }

std::string deny_identifier(std::string_view command) { return "deny-" + hyphenated(command); }

// Only a leading "core:" is removed, so a non-core name comes back unchanged. The result views the
// caller's text and is valid only as long as that text is.
std::string_view plugin_name_of(std::string_view manifest) {
  constexpr std::string_view core_prefix = "core:";
  if (manifest.starts_with(core_prefix)) manifest.remove_prefix(core_prefix.size());
  return manifest;
}

// Each command yields two entries keyed by their identifiers. emplace keeps the first entry for a
// key, so a command listed twice in one table would leave a single allow and a single deny entry.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const ManifestData& data : manifests) {
    PermissionManifest manifest;
    for (std::string_view command : data.commands) {
      PermissionEntry allow = make_entry(allow_identifier(command));
      allow.allowed_commands.emplace_back(command);
      PermissionEntry deny = make_entry(deny_identifier(command));
      deny.denied_commands.emplace_back(command);
      manifest.entries.emplace(allow.permission_id, std::move(allow));
      manifest.entries.emplace(deny.permission_id, std::move(deny));
    }
    // The group id "default" is what resolve_permission compares with when a grant names a
    // manifest's "default" permission.
    PermissionGroup group{.group_id = "default", .group_description = "", .members = {}};
    // Only the "core" row has no commands, so only its members are copied as written.
    const bool umbrella = data.commands.empty();
    for (std::string_view member : data.default_members) {
      // The umbrella manifest's members already are set references.
      group.members.push_back(umbrella ? std::string(member) : allow_identifier(member));
    }
    manifest.default_set = std::move(group);
    catalogue.emplace(std::string(data.name), std::move(manifest));
  }
  return catalogue;
}

}  // namespace qvl::config
