#pragma once
// The permission catalogue: every permission that the window shell and its
// plugins (dialog, http, shell) define for the commands a page can send. It is
// the vocabulary the permission set is written in; nothing reads it once the
// set is built.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvl::config {

// Our window shell's own version query, listed under core:app. The shell has
// no brand name, so the command carries the project's short name.
inline constexpr std::string_view shell_version_command = "qvl_version";

struct PermissionEntry {
  std::string permission_id;
  std::optional<std::uint64_t> permission_version;
  std::optional<std::string> permission_description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
  std::optional<std::vector<std::uint8_t>> platforms;
};

struct PermissionGroup {
  std::string group_id;
  std::string group_description;
  // Entry identifiers of the same manifest, or references "<manifest>:<set>".
  std::vector<std::string> members;
};

// Ordered by byte order of the key, like every map of the catalogue.
template <class T>
using ByteOrderMap = std::map<std::string, T, std::less<>>;

struct PermissionManifest {
  std::optional<PermissionGroup> default_set;
  ByteOrderMap<PermissionEntry> entries;
  ByteOrderMap<PermissionGroup> named_sets;
  std::optional<nlohmann::json> scope_schema;
};

using PermissionCatalogue = ByteOrderMap<PermissionManifest>;

// "allow-" / "deny-" followed by the command name with "_" turned into "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// The plugin name under which the bridge addresses a manifest's commands:
// "core:window" -> "window", "http" -> "http".
std::string_view plugin_name_of(std::string_view manifest);

// The thirteen manifests, built from data fixed in the program.
PermissionCatalogue build_permission_catalogue();

}  // namespace qvl::config
