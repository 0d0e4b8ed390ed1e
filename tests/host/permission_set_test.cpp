// The permission set built from catalogue terms, and the admission of page
// calls: every catalogue command from window "main", from other labels and
// from remote pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "build_settings.h"
#include "config/permission_state.h"

namespace qvl::config {
namespace {

const PermissionState& state() {
  static const PermissionState built = build_permission_state("https://localhost:47443", "https://localhost:47444");
  return built;
}

// The resolved grants as a table of keys (and grants per key), written out
// independently of the catalogue terms the set is built from.
std::map<std::string, std::size_t> expected_grants() {
  const std::map<std::string, std::vector<std::string>> once = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
               "qvl_version"}},
      {"dialog", {"open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open", "spawn", "stdin_write"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"webview", {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                   "webview_position", "webview_size"}},
      {"window", {"close", "create", "minimize", "set_decorations", "start_dragging", "toggle_maximize"}},
  };
  const std::vector<std::string> window_twice = {
      "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
      "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "theme", "title"};
  std::map<std::string, std::size_t> keys;
  for (const auto& [plugin, commands] : once) {
    for (const std::string& command : commands) keys["plugin:" + plugin + "|" + command] = 1;
  }
  for (const std::string& command : window_twice) keys["plugin:window|" + command] = 2;
  return keys;
}

CallSite from_window(std::string_view label, Origin origin = Origin::local_page()) {
  return CallSite{label, label, std::move(origin)};
}

TEST(PermissionSet, GrantsExactlyTheResolvedTable) {
  const PermissionSet& set = state().set;
  std::map<std::string, std::size_t> actual;
  std::size_t grants = 0;
  for (const auto& [key, list] : set.command_grants) {
    actual[key] = list.size();
    grants += list.size();
  }
  EXPECT_EQ(actual, expected_grants());
  EXPECT_EQ(actual.size(), 106u);
  EXPECT_EQ(grants, 132u);
  EXPECT_TRUE(set.command_refusals.empty());
  EXPECT_TRUE(set.plugin_scopes.empty());
  EXPECT_FALSE(set.checks_own_commands);
  EXPECT_FALSE(state().has_app_manifest);
}

TEST(PermissionSet, EveryGrantIsForMainAndPlaygroundLocalPagesWithScopesOnlyOnFetch) {
  const std::map<std::string, std::uint64_t> scope_ids = {
      {"plugin:http|fetch", 1},           {"plugin:http|fetch_cancel", 2},      {"plugin:http|fetch_send", 3},
      {"plugin:http|fetch_read_body", 4}, {"plugin:http|fetch_cancel_body", 5},
  };
  for (const auto& [key, list] : state().set.command_grants) {
    for (const CommandGrant& grant : list) {
      SCOPED_TRACE(key);
      EXPECT_EQ(grant.window_patterns, (std::vector<std::string>{"main", "playground"}));
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_EQ(grant.page_kind.kind, Origin::Kind::local);
      if (scope_ids.contains(key)) {
        EXPECT_EQ(grant.url_scope_id, scope_ids.at(key));
      } else {
        EXPECT_FALSE(grant.url_scope_id.has_value());
      }
      // A second grant of a key is identical to its first.
      EXPECT_EQ(grant, list.front());
    }
  }
  ASSERT_EQ(state().set.url_scopes.size(), 5u);
  for (const auto& [id, scope] : state().set.url_scopes) {
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 5u);
    EXPECT_EQ(scope.allow_entries, state().set.url_scopes.at(1).allow_entries);
    EXPECT_TRUE(scope.deny_entries.empty());
  }
}

// Every command of the catalogue, called the way the page calls it.
TEST(PermissionAdmission, EveryCatalogueCommandFromMainIsAdmittedExactlyWhenGranted) {
  const auto granted = expected_grants();
  std::size_t commands = 0, admitted = 0;
  for (const auto& [manifest_name, manifest] : state().catalogue) {
    for (const auto& [id, entry] : manifest.entries) {
      for (const std::string& command : entry.allowed_commands) {
        ++commands;
        const std::string key = "plugin:" + std::string(plugin_name_of(manifest_name)) + "|" + command;
        SCOPED_TRACE(key);
        const auto result = admit_call(state(), key, from_window("main"));
        if (granted.contains(key)) {
          ASSERT_TRUE(result.ok()) << result.error();
          ++admitted;
          EXPECT_FALSE(result.value().own_command);
          EXPECT_EQ(result.value().plugin, plugin_name_of(manifest_name));
          EXPECT_EQ(result.value().command, command);
          EXPECT_EQ(result.value().grants.size(), granted.at(key));
          // The Designer's label is granted as well, though no such window exists.
          EXPECT_TRUE(admit_call(state(), key, from_window("playground")).ok());
        } else {
          ASSERT_FALSE(result.ok());
          EXPECT_EQ(result.error(), "Command " + key + " not allowed by ACL");
        }
      }
    }
  }
  EXPECT_EQ(commands, 174u);
  EXPECT_EQ(admitted, 106u);
}

TEST(PermissionAdmission, OtherWindowsAndRemotePagesGetNoPluginCommand) {
  const CallSite refused_sites[] = {
      from_window("Main"),
      from_window("main2"),
      from_window("mai"),
      from_window(""),
      from_window("*"),
      from_window("other"),
      from_window("main", Origin::remote_page("https://localhost:47443/")),
      from_window("main", Origin::remote_page("https://evil.test/")),
      from_window("main", Origin::remote_page("")),
      from_window("playground", Origin::remote_page("https://localhost:47444/cabinet")),
  };
  for (const auto& [manifest_name, manifest] : state().catalogue) {
    for (const auto& [id, entry] : manifest.entries) {
      for (const std::string& command : entry.allowed_commands) {
        const std::string key = "plugin:" + std::string(plugin_name_of(manifest_name)) + "|" + command;
        for (const CallSite& site : refused_sites) {
          SCOPED_TRACE(key + " from window '" + std::string(site.window_label) + "' page '" + site.origin.url + "'");
          const auto result = admit_call(state(), key, site);
          ASSERT_FALSE(result.ok());
          EXPECT_EQ(result.error(), "Command " + key + " not allowed by ACL");
        }
      }
    }
  }
}

TEST(PermissionAdmission, RefusalTextNamesTheCommandExactlyAsSent) {
  const char* refused[] = {
      "plugin:shell|execute",   "plugin:shell|kill",         "plugin:dialog|ask",
      "plugin:dialog|confirm",  "plugin:dialog|message",     "plugin:window|set_size",
      "plugin:window|set_focus", "plugin:window|hide",       "plugin:window",
      "plugin:window|",         "plugin:|minimize",          "plugin:Window|minimize",
      "plugin:window|minimize ", "plugin:window|Minimize",   "plugin:window|minimize|x",
      "plugin:nothing|here",    "plugin:http|fetch\n",       "plugin:",
  };
  for (const char* name : refused) {
    const auto result = admit_call(state(), name, from_window("main"));
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), std::string("Command ") + name + " not allowed by ACL");
  }
}

TEST(PermissionAdmission, WindowControlsAndTitleBarCommandsAreAdmittedForMain) {
  for (const char* name : {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
                           "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                           "plugin:window|set_decorations", "plugin:shell|open", "plugin:event|listen",
                           "plugin:dialog|open", "plugin:http|fetch"}) {
    EXPECT_TRUE(admit_call(state(), name, from_window("main")).ok()) << name;
  }
}

TEST(PermissionAdmission, OwnCommandsPassUncheckedWithTheirNameForTheDispatcher) {
  for (const char* name : {"get_system_ram", "launch_game", "greet", "no_such_command", ""}) {
    const auto result = admit_call(state(), name, from_window("other", Origin::remote_page("https://evil.test/")));
    ASSERT_TRUE(result.ok()) << name;
    EXPECT_TRUE(result.value().own_command);
    EXPECT_EQ(result.value().command, name);
    EXPECT_TRUE(result.value().grants.empty());
  }
  EXPECT_EQ(not_found_text("no_such_command"), "Command no_such_command not found");
  EXPECT_EQ(not_found_text("plugin:window|is_visible"), "Command plugin:window|is_visible not found");
}

TEST(PermissionAdmission, RefusalsAndRemoteGrantsOfAHandMadeSet) {
  // The application's set uses neither; a set that does must still apply them.
  PermissionState custom;
  CommandGrant remote{.url_scope_id = std::nullopt,
                      .window_patterns = {"main"},
                      .webview_patterns = {},
                      .page_kind = {Origin::Kind::remote, "https://docs.example/**"}};
  CommandGrant local{.url_scope_id = std::nullopt, .window_patterns = {"ma?n"}, .webview_patterns = {"panel-*"}, .page_kind = {}};
  custom.set.command_grants["plugin:window|title"] = {remote, local};
  custom.set.command_grants["plugin:window|close"] = {local};
  custom.set.command_refusals["plugin:window|close"] = {local};

  EXPECT_TRUE(admit_call(custom, "plugin:window|title",
                         {"main", "main", Origin::remote_page("https://docs.example/a/b")}).ok());
  EXPECT_FALSE(admit_call(custom, "plugin:window|title",
                          {"main", "main", Origin::remote_page("https://docs.example.evil/a")}).ok());
  EXPECT_FALSE(admit_call(custom, "plugin:window|title",
                          {"main", "main", Origin::remote_page("http://docs.example/a")}).ok());
  // The webview pattern alone may admit the call.
  EXPECT_TRUE(admit_call(custom, "plugin:window|title", {"other", "panel-3", Origin::local_page()}).ok());
  EXPECT_TRUE(admit_call(custom, "plugin:window|title", {"main", "main", Origin::local_page()}).ok());
  EXPECT_FALSE(admit_call(custom, "plugin:window|title", {"other", "other", Origin::local_page()}).ok());
  const auto refused = admit_call(custom, "plugin:window|close", {"main", "main", Origin::local_page()});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command plugin:window|close not allowed by ACL");

  custom.set.checks_own_commands = true;
  EXPECT_FALSE(admit_call(custom, "get_system_ram", {"main", "main", Origin::local_page()}).ok());
}

TEST(WindowGlob, Patterns) {
  struct Row {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Row rows[] = {
      {"main", "main", true},        {"main", "Main", false},     {"main", "main ", false},
      {"main", "", false},           {"", "", true},              {"*", "anything", true},
      {"*", "", true},               {"ma*", "main", true},       {"*in", "main", true},
      {"m*n", "mn", true},           {"m*n", "mainx", false},     {"?", "m", true},
      {"?", "", false},              {"win-[0-9]", "win-7", true}, {"win-[0-9]", "win-x", false},
      {"win-[!0-9]", "win-x", true}, {"[]]", "]", true},          {"a*b*c", "aXbYbZc", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(glob_matches(row.pattern, row.label), row.matches) << row.pattern << " / " << row.label;
  }
  EXPECT_TRUE(is_valid_glob("main"));
  EXPECT_FALSE(is_valid_glob("win-[0-9"));
  EXPECT_FALSE(glob_matches("win-[0-9", "win-[0-9"));
}

TEST(PermissionState, BuiltFromTheBuildSettings) {
  const PermissionState built = build_permission_state();
  const UrlScope& scope = built.set.url_scopes.at(1);
  ASSERT_EQ(scope.allow_entries.size(), 2u);
  EXPECT_EQ(scope.allow_entries[0]["url"], https_host_pattern(build_settings::backend_base_url));
  EXPECT_EQ(scope.allow_entries[1]["url"], https_host_pattern(build_settings::account_page_url));
  EXPECT_EQ(built.set.command_grants.size(), 106u);
}

}  // namespace
}  // namespace qvl::config
