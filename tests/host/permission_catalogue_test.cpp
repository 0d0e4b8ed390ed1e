// The permission catalogue as data: manifest names, sizes, the identifier
// rule and the default sets that the permission set is built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/permission_catalogue.h"

namespace qvl::config {
namespace {

const PermissionCatalogue& catalogue() {
  // The catalogue is built once on first use and shared by every test in this file.
  static const PermissionCatalogue built = build_permission_catalogue();
  return built;
}

// Only allow entries carry allowed_commands, so each command is counted once per manifest even
// though each command also has a deny entry.
std::vector<std::string> commands_of(const PermissionManifest& manifest) {
  std::vector<std::string> commands;
  for (const auto& [id, entry] : manifest.entries) {
    for (const std::string& command : entry.allowed_commands) commands.push_back(command);
  }
  return commands;
}

TEST(PermissionCatalogue, HoldsExactlyTheThirteenManifestsInByteOrder) {
  std::vector<std::string> names;
  // The map iterates in key order. "core" comes before "core:app" as its prefix, and "dialog"
  // follows every "core:..." name.
  for (const auto& [name, manifest] : catalogue()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                             "core:path", "core:resources", "core:tray", "core:webview",
                                             "core:window", "dialog", "http", "shell"}));
}

TEST(PermissionCatalogue, ManifestSizes) {
  struct Row {
    const char* manifest;
    std::size_t commands;
    std::size_t default_members;
  };
  // core has no commands of its own, yet nine default members, because its members refer to other
  // manifests' default sets.
  const Row rows[] = {
      {"core", 0, 9},        {"core:app", 14, 7},     {"core:event", 4, 4},     {"core:image", 5, 5},
      {"core:menu", 22, 22}, {"core:path", 8, 8},     {"core:resources", 1, 1}, {"core:tray", 11, 11},
      {"core:webview", 18, 4}, {"core:window", 76, 26}, {"dialog", 5, 5},     {"http", 5, 5},
      {"shell", 5, 1},
  };
  std::size_t total_commands = 0, total_entries = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.manifest);
    const PermissionManifest& manifest = catalogue().at(row.manifest);
    EXPECT_EQ(commands_of(manifest).size(), row.commands);
    // Every command has exactly two entries, one allow and one deny.
    EXPECT_EQ(manifest.entries.size(), 2 * row.commands);
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->members.size(), row.default_members);
    total_commands += commands_of(manifest).size();
    total_entries += manifest.entries.size();
  }
  // The thirteen command counts sum to 174, and 348 is 2 × 174 entries.
  EXPECT_EQ(total_commands, 174u);
  EXPECT_EQ(total_entries, 348u);
}

// Every entry follows the identifier rule both ways, allows or denies exactly
// one command, and carries no text, scope or platform list.
TEST(PermissionCatalogue, EveryEntryFollowsTheIdentifierRule) {
  for (const auto& [name, manifest] : catalogue()) {
    std::set<std::string> allowed, denied;
    for (const auto& [id, entry] : manifest.entries) {
      SCOPED_TRACE(name + " " + id);
      EXPECT_EQ(id, entry.permission_id);
      EXPECT_EQ(id.find('_'), std::string::npos);
      EXPECT_FALSE(entry.permission_version || entry.permission_description || entry.allowed_scope ||
                   entry.denied_scope || entry.platforms);
      if (id.starts_with("allow-")) {
        ASSERT_EQ(entry.allowed_commands.size(), 1u);
        EXPECT_TRUE(entry.denied_commands.empty());
        const std::string& command = entry.allowed_commands[0];
        EXPECT_EQ(command.find('-'), std::string::npos);
        EXPECT_EQ(id, allow_identifier(command));
        allowed.insert(command);
      } else {
        ASSERT_TRUE(id.starts_with("deny-"));
        ASSERT_EQ(entry.denied_commands.size(), 1u);
        EXPECT_TRUE(entry.allowed_commands.empty());
        EXPECT_EQ(id, deny_identifier(entry.denied_commands[0]));
        denied.insert(entry.denied_commands[0]);
      }
    }
    // Each command has its allow entry and its deny entry, and nothing else.
    EXPECT_EQ(allowed, denied) << name;
    EXPECT_EQ(allowed.size() * 2, manifest.entries.size()) << name;
    EXPECT_TRUE(manifest.named_sets.empty()) << name;
    EXPECT_FALSE(manifest.scope_schema.has_value()) << name;
  }
  EXPECT_EQ(allow_identifier("set_as_windows_menu_for_nsapp"), "allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(deny_identifier("set_as_windows_menu_for_nsapp"), "deny-set-as-windows-menu-for-nsapp");
}

TEST(PermissionCatalogue, DefaultSetsNameAllowEntriesOfTheirOwnManifestOnce) {
  for (const auto& [name, manifest] : catalogue()) {
    // core is skipped here because its members are "manifest:default" references rather than allow
    // entries. The next test covers it.
    if (name == "core") continue;
    SCOPED_TRACE(name);
    const PermissionGroup& group = *manifest.default_set;
    EXPECT_EQ(group.group_id, "default");
    EXPECT_EQ(group.group_description, "");
    std::set<std::string> seen;
    for (const std::string& member : group.members) {
      ASSERT_TRUE(member.starts_with("allow-")) << member;
      ASSERT_TRUE(manifest.entries.contains(member)) << member;
      // seen is keyed by the command rather than the member name, so two members naming the same
      // command would fail the check.
      EXPECT_TRUE(seen.insert(manifest.entries.at(member).allowed_commands[0]).second) << member;
    }
  }
}

TEST(PermissionCatalogue, CoreDefaultSetReferencesTheNineCoreDefaultsAndAmountsTo88Entries) {
  const PermissionManifest& core = catalogue().at("core");
  EXPECT_TRUE(core.entries.empty());
  EXPECT_EQ(core.default_set->group_id, "default");
  EXPECT_EQ(core.default_set->group_description, "");
  const std::vector<std::string> expected = {
      "core:path:default", "core:event:default",     "core:window:default",
      "core:webview:default", "core:app:default",    "core:image:default",
      "core:resources:default", "core:menu:default", "core:tray:default"};
  ASSERT_EQ(core.default_set->members, expected);

  std::set<std::pair<std::string, std::string>> resolved;  // (manifest, entry id)
  for (const std::string& reference : core.default_set->members) {
    // rfind(':') splits "core:path:default" at its last colon into "core:path" and "default".
    const std::string manifest = reference.substr(0, reference.rfind(':'));
    ASSERT_EQ(reference.substr(reference.rfind(':') + 1), "default");
    for (const std::string& member : catalogue().at(manifest).default_set->members) {
      EXPECT_TRUE(resolved.emplace(manifest, member).second) << manifest << " " << member;
    }
  }
  // The nine default sizes are 8+4+26+4+7+5+1+22+11 = 88. Because the pairs go into a set, a
  // duplicate member would fail the emplace above.
  EXPECT_EQ(resolved.size(), 88u);
}

TEST(PermissionCatalogue, SameNameInTwoManifestsIsTwoDistinctEntries) {
  const PermissionEntry& resources_close = catalogue().at("core:resources").entries.at("allow-close");
  const PermissionEntry& window_close = catalogue().at("core:window").entries.at("allow-close");
  // Entries with the same id in two manifests are separate objects, since their addresses differ.
  EXPECT_NE(&resources_close, &window_close);
  EXPECT_EQ(resources_close.allowed_commands, std::vector<std::string>{"close"});
  EXPECT_EQ(window_close.allowed_commands, std::vector<std::string>{"close"});

  // Exactly these command names occur in more than one manifest.
  std::map<std::string, std::set<std::string>> manifests_of;
  for (const auto& [name, manifest] : catalogue()) {
    for (const std::string& command : commands_of(manifest)) manifests_of[command].insert(name);
  }
  std::map<std::string, std::set<std::string>> shared;
  for (const auto& [command, names] : manifests_of) {
    // Only commands that occur in two or more manifests are kept for the comparison.
    if (names.size() > 1) shared.emplace(command, names);
  }
  const std::map<std::string, std::set<std::string>> expected = {
      {"new", {"core:image", "core:menu", "core:tray"}},
      {"open", {"dialog", "shell"}},
      {"close", {"core:resources", "core:window"}},
      {"set_icon", {"core:menu", "core:tray", "core:window"}},
      {"is_enabled", {"core:menu", "core:window"}},
      {"set_enabled", {"core:menu", "core:window"}},
      {"set_title", {"core:tray", "core:window"}},
  };
  EXPECT_EQ(shared, expected);
}

bool in_default(const char* manifest, const std::string& id) {
  const auto& members = catalogue().at(manifest).default_set->members;
  return std::find(members.begin(), members.end(), id) != members.end();
}

TEST(PermissionCatalogue, DefaultSetsLeaveOutTheCommandsGrantedOneByOne) {
  // These window commands exist as entries but stay out of the default set.
  for (const char* id : {"allow-start-dragging", "allow-close", "allow-minimize", "allow-toggle-maximize"}) {
    EXPECT_TRUE(catalogue().at("core:window").entries.contains(id)) << id;
    EXPECT_FALSE(in_default("core:window", id)) << id;
  }
  EXPECT_EQ(catalogue().at("shell").default_set->members, std::vector<std::string>{"allow-open"});
  for (const char* id : {"allow-execute", "allow-kill", "allow-spawn", "allow-stdin-write"}) {
    EXPECT_FALSE(in_default("shell", id)) << id;
  }
}

TEST(PermissionCatalogue, ShellVersionQuerySitsInByteOrderAndThirdInTheAppDefaultSet) {
  EXPECT_EQ(shell_version_command, "qvl_version");
  const PermissionManifest& app = catalogue().at("core:app");
  EXPECT_TRUE(app.entries.contains("allow-qvl-version"));
  EXPECT_TRUE(app.entries.contains("deny-qvl-version"));
  // allow-qvl-version sits third, between allow-name and allow-identifier.
  EXPECT_EQ(app.default_set->members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-qvl-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener",
                                      "allow-remove-listener"}));
}

TEST(PermissionCatalogue, HttpDefaultSetOrderIsTheScopeIdOrder) {
  EXPECT_EQ(catalogue().at("http").default_set->members,
            (std::vector<std::string>{"allow-fetch", "allow-fetch-cancel", "allow-fetch-send",
                                      "allow-fetch-read-body", "allow-fetch-cancel-body"}));
}

TEST(PermissionCatalogue, PluginNameDropsTheCorePrefix) {
  // plugin_name_of strips a leading "core:" and leaves other names as they are.
  EXPECT_EQ(plugin_name_of("core:window"), "window");
  EXPECT_EQ(plugin_name_of("core:resources"), "resources");
  EXPECT_EQ(plugin_name_of("http"), "http");
}

}  // namespace
}  // namespace qvl::config
