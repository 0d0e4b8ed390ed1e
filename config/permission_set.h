#pragma once
// The permission set: which platform commands ("plugin:<plugin>|<command>") a
// page may call, from which window and which kind of page, and the URL
// allow-list the HTTP client applies to the page's requests.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/permission_catalogue.h"

namespace qvl::config {

// Where a call comes from: one of our own pages (served by the shell from the
// embedded assets), or any other page, with its URL.
struct Origin {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string url;  // remote pages only

  static Origin local_page() { return {}; }
  static Origin remote_page(std::string url) { return {Kind::remote, std::move(url)}; }
};

// Which pages a grant is for: local pages, or remote pages whose URL matches
// the pattern.
struct PageKind {
  Origin::Kind kind = Origin::Kind::local;
  std::string remote_url_pattern;

  bool operator==(const PageKind&) const = default;
};

struct CommandGrant {
  std::optional<std::uint64_t> url_scope_id;
  std::vector<std::string> window_patterns;   // globs over the window label
  std::vector<std::string> webview_patterns;  // globs over the webview label
  PageKind page_kind;

  bool operator==(const CommandGrant&) const = default;
};

// A request URL split into the parts the allow-list looks at. The HTTP client
// fills it from the same parsed handle it sends the request with, so the
// check and the request cannot disagree:
//   scheme        CURLUPART_SCHEME
//   host          CURLUPART_HOST (IPv6 literals keep their brackets)
//   port          CURLUPART_PORT without CURLU_DEFAULT_PORT: only an explicit port
//   has_user_info CURLUPART_USER, CURLUPART_PASSWORD or CURLUPART_OPTIONS present
//   path          CURLUPART_PATH
struct RequestUrl {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  bool has_user_info = false;
  std::string path;
};

// The scheme at the start of a URL text, lower-cased, or nothing when the text
// does not start with one (a relative reference).
std::optional<std::string> url_scheme(std::string_view text);

// Strict parser for "scheme://authority/path?query#fragment". Anything a
// browser and libcurl might read differently is refused: white space, control
// and non-ASCII bytes, backslashes, a missing "//", an empty host, a port that
// is not a number in 1..65535.
std::optional<RequestUrl> parse_request_url(std::string_view text);

// One allow or deny entry, "scheme://host[:port]/path-glob". Scheme and host
// compare without regard to ASCII case; the host must be a plain DNS name or
// IPv4 address (no trailing dot, no percent escapes) and match exactly; the
// port must match the pattern's, a missing port standing for the scheme's
// default; a URL with user information never matches; query and fragment are
// not looked at. In the path glob "*" matches any run of characters, "/"
// included, so "/**" admits every path.
class UrlPattern {
 public:
  static std::optional<UrlPattern> parse(std::string_view text);
  bool matches(const RequestUrl& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_glob_;
};

// The allow-list. The entries keep their JSON form ({"url": pattern}); the
// patterns are parsed once when the scope is made.
struct UrlScope {
  std::vector<nlohmann::json> allow_entries;
  std::vector<nlohmann::json> deny_entries;
  std::vector<UrlPattern> allow_patterns;
  std::vector<UrlPattern> deny_patterns;
};

// Throws std::invalid_argument when an entry is not {"url": valid pattern}.
UrlScope make_url_scope(std::vector<nlohmann::json> allow_entries,
                        std::vector<nlohmann::json> deny_entries);

// A deny entry of any scope refuses; otherwise one allow entry admits; no
// allow entry at all refuses everything.
bool admits_url(std::span<const UrlScope* const> scopes, const RequestUrl& url);

// Glob patterns over labels: "*" any run, "?" one character, "[...]" a class
// ("[!...]" negated, "a-z" ranges). An unclosed "[" does not parse.
bool is_valid_glob(std::string_view pattern);
bool glob_matches(std::string_view pattern, std::string_view text);

using GrantMap = ByteOrderMap<std::vector<CommandGrant>>;

struct PermissionSet {
  GrantMap command_grants;
  GrantMap command_refusals;
  std::map<std::uint64_t, UrlScope> url_scopes;
  ByteOrderMap<UrlScope> plugin_scopes;
  bool checks_own_commands = false;

  // The grants of the key that admit a call from this window, webview and
  // origin; empty when the call is refused.
  std::vector<CommandGrant> grants_for(std::string_view command_key,
                                       std::string_view window_label,
                                       std::string_view webview_label,
                                       const Origin& origin) const;
};

// "https://" + host[:port] of a build setting's URL + "/**". A port written in
// the setting is kept (the default 443 is dropped), so a backend on a
// non-default port admits that port only. Throws std::invalid_argument when
// the setting is not a plain absolute URL.
std::string https_host_pattern(std::string_view setting_url);

// The set as the catalogue terms of this application grant it, with
// `http_scope` as the scope of each of the http plugin's default permissions.
// Throws std::invalid_argument when a term or a window pattern is malformed.
PermissionSet build_permission_set(const PermissionCatalogue& catalogue, const UrlScope& http_scope);

}  // namespace qvl::config
