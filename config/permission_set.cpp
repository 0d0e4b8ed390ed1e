/*
 * Turns the catalogue into this application's permission set and answers, at run time, which
 * grants admit a command. build_permission_set resolves each granted term through
 * resolve_permission, which follows default sets into their member entries, and files every
 * entry's commands under a "plugin:<name>|<command>" key as grants or refusals, each bound to the
 * granted window labels and, for http, a URL scope id. grants_for later filters those grants by
 * refusal, page origin and window or webview label with the glob matcher. For URLs,
 * parse_request_url splits a request, UrlPattern compiles a scope entry, and admits_url lets a
 * deny anywhere win over allows.
 */
#include "config/permission_set.h"

#include <charconv>
#include <stdexcept>

namespace qvl::config {
namespace {

// Only A to Z are changed; other bytes, non-ASCII ones included, pass through, so the locale never
// affects comparisons.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A DNS name or dotted IPv4 address as written, nothing else: no escapes, no
// brackets, no empty labels and in particular no trailing dot, so "localhost."
// is not "localhost".
bool is_plain_host(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = 0;
  for (char c : host) {
    // Letters, digits, "-" and "." only: a bracketed IPv6 host such as "[::1]" or a "%" escape
    // fails here.
    if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '.')) return false;
    if (c == '.' && previous == '.') return false;
    previous = c;
  }
  return true;
}

// Only http and https have a default; any other scheme without an explicit port keeps an empty
// port, which compares equal only to another empty port.
std::optional<std::uint16_t> default_port(std::string_view lower_scheme) {
  if (lower_scheme == "https") return 443;
  if (lower_scheme == "http") return 80;
  return std::nullopt;
}

std::optional<std::uint16_t> effective_port(const RequestUrl& url) {
  return url.port ? url.port : default_port(ascii_lower(url.scheme));
}

// --- glob -------------------------------------------------------------------

struct GlobToken {
  enum class Kind { literal, any_one, any_run, char_class };
  explicit GlobToken(Kind token_kind, char token_literal = 0) : kind(token_kind), literal(token_literal) {}

  // literal is read only by literal tokens; negated and ranges only by character classes.
  Kind kind;
  char literal;
  bool negated = false;
  std::vector<std::pair<char, char>> ranges;

  // A "*" token answers false here because glob_matches handles any_run itself before it asks a
  // token to match a character.
  bool matches(char c) const {
    switch (kind) {
      case Kind::literal: return c == literal;
      case Kind::any_one: return true;
      case Kind::char_class: {
        bool in = false;
        // Ranges are inclusive: "[a-c]" holds the range a to c, and comparing with negated flips
        // the result, so "[!a-c]" matches "d".
        for (const auto& [low, high] : ranges) in = in || (c >= low && c <= high);
        return in != negated;
      }
      case Kind::any_run: break;
    }
    return false;
  }
};

std::optional<std::vector<GlobToken>> parse_glob(std::string_view pattern) {
  std::vector<GlobToken> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      tokens.emplace_back(GlobToken::Kind::any_run);
    } else if (c == '?') {
      tokens.emplace_back(GlobToken::Kind::any_one);
    } else if (c == '[') {
      GlobToken token(GlobToken::Kind::char_class);
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening bracket is a member, not the end.
      const std::size_t first = j;
      // The member test skips the end check at the first position: "[]a]" holds "]" and "a", and
      // "[!]]" holds "]".
      while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        // A "-" forms a range only when a character other than "]" follows it: "[a-]" holds "a"
        // and "-".
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          token.ranges.emplace_back(pattern[j], pattern[j + 2]);
          j += 3;
        } else {
          token.ranges.emplace_back(pattern[j], pattern[j]);
          ++j;
        }
      }
      // A class left open to the end of the pattern, as in "[abc", makes the whole pattern
      // invalid.
      if (j >= pattern.size()) return std::nullopt;
      tokens.push_back(std::move(token));
      // i now points at the closing "]", which the loop's increment steps over.
      i = j;
    } else {
      tokens.emplace_back(GlobToken::Kind::literal, c);
    }
  }
  return tokens;
}

// Spaces, control bytes, DEL and every non-ASCII byte are refused, so such bytes can only reach a
// URL percent-encoded.
bool is_valid_url_text(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Backslashes are "/" to a browser but not to libcurl; refuse them.
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') return false;
  }
  return true;
}

// --- building the set -----------------------------------------------------

// The grants of this application, in catalogue terms.
struct GrantTerm {
  // Manifest and permission are names as written in the catalogue; http_scoped marks the term
  // whose resolved entries each get a URL scope.
  std::string_view manifest;
  std::string_view permission;
  bool http_scoped = false;
};

// Terms resolve in this order, which fixes the order of grants within each command's vector and
// the numbering of URL scope ids.
constexpr GrantTerm granted_terms[] = {
    {"core", "default"},
    // Granted a second time on its own: its commands get two identical grants.
    {"core:window", "default"},
    {"core:window", "allow-close"},
    {"core:window", "allow-create"},
    {"core:window", "allow-minimize"},
    {"core:window", "allow-set-decorations"},
    {"core:window", "allow-start-dragging"},
    {"core:window", "allow-toggle-maximize"},
    {"core:webview", "allow-create-webview"},
    {"core:webview", "allow-create-webview-window"},
    {"dialog", "allow-open"},
    {"dialog", "allow-save"},
    {"http", "default", true},
    {"shell", "allow-open"},
    {"shell", "allow-spawn"},
    {"shell", "allow-stdin-write"},
};

// The one window the application creates, and the Designer's label.
const std::vector<std::string> granted_windows = {"main", "playground"};

// Looks for an entry of that name first, then the default set, then named sets, and visits each
// entry reached. Recursion past depth 4 throws, which also ends a reference loop. Example: "core"
// with "default" reaches "core:window:default" at depth 1 and its entry "allow-get-all-windows" at
// depth 2.
template <class Visit>
void resolve_permission(const PermissionCatalogue& catalogue, std::string_view manifest_name,
                        std::string_view permission, int depth, const Visit& visit) {
  if (depth > 4) throw std::invalid_argument("permission set references loop");
  const auto manifest = catalogue.find(manifest_name);
  if (manifest == catalogue.end()) {
    throw std::invalid_argument("unknown permission manifest: " + std::string(manifest_name));
  }
  if (const auto entry = manifest->second.entries.find(permission);
      entry != manifest->second.entries.end()) {
    visit(manifest->first, entry->second);
    return;
  }
  const PermissionGroup* group = nullptr;
  if (manifest->second.default_set && manifest->second.default_set->group_id == permission) {
    group = &*manifest->second.default_set;
  } else if (const auto named = manifest->second.named_sets.find(permission);
             named != manifest->second.named_sets.end()) {
    group = &named->second;
  }
  if (group == nullptr) {
    throw std::invalid_argument("unknown permission: " + std::string(manifest_name) + ":" +
                                std::string(permission));
  }
  for (const std::string& member : group->members) {
    // "<manifest>:<set>" names another manifest's set; a plain member is an
    // entry of this manifest.
    const auto colon = member.rfind(':');
    if (colon == std::string::npos) {
      resolve_permission(catalogue, manifest_name, member, depth + 1, visit);
    } else {
      resolve_permission(catalogue, std::string_view(member).substr(0, colon),
                         std::string_view(member).substr(colon + 1), depth + 1, visit);
    }
  }
}

// ("core:window", "close") gives "plugin:window|close", and ("http", "fetch") gives
// "plugin:http|fetch".
std::string command_key(std::string_view manifest, std::string_view command) {
  return "plugin:" + std::string(plugin_name_of(manifest)) + "|" + std::string(command);
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() &&
         (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i == text.size() || text[i] != ':') return std::nullopt;
  return ascii_lower(text.substr(0, i));
}

std::optional<RequestUrl> parse_request_url(std::string_view text) {
  if (!is_valid_url_text(text)) return std::nullopt;
  auto scheme = url_scheme(text);
  if (!scheme) return std::nullopt;
  // Lowercasing keeps the length, so skipping the scheme's size plus one steps exactly past the
  // ":" in the original text.
  std::string_view rest = text.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);

  RequestUrl url;
  url.scheme = std::move(*scheme);
  // The last "@" ends the user part, which is dropped but flagged; patterns refuse flagged text
  // and UrlPattern::matches never matches a flagged request.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_user_info = true;
    authority.remove_prefix(at + 1);
  }

  std::string_view port_text;
  // A bracketed host keeps its brackets; is_plain_host rejects it later, so such URLs parse but
  // match no pattern.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.host = std::string(authority.substr(0, close + 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    // Without brackets the first colon starts the port, so "h:1:2" gives port text "1:2", which
    // fails the full-consumption check below.
    const auto colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (url.host.empty()) return std::nullopt;

  // An empty port ("host:") means the default port, as in browsers and libcurl.
  if (!port_text.empty()) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (error != std::errc{} || end != port_text.data() + port_text.size() || value == 0 || value > 65535) {
      return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(value);
  }

  url.path = std::string(tail.substr(0, tail.find_first_of("?#")));
  if (url.path.empty()) url.path = "/";
  return url;
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
  // Checked on the raw text because parse_request_url would silently drop a query or fragment, and
  // the pattern would then match more than written.
  if (text.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto url = parse_request_url(text);
  if (!url || url->has_user_info || !is_plain_host(url->host) || !url->path.starts_with('/') ||
      !is_valid_glob(url->path)) {
    return std::nullopt;
  }
  UrlPattern pattern;
  pattern.text_ = std::string(text);
  pattern.scheme_ = ascii_lower(url->scheme);
  pattern.host_ = ascii_lower(url->host);
  pattern.port_ = effective_port(*url);
  pattern.path_glob_ = url->path;
  return pattern;
}

bool UrlPattern::matches(const RequestUrl& url) const {
  if (ascii_lower(url.scheme) != scheme_ || url.has_user_info) return false;
  // Host names compare without regard to ASCII case; anything that is not a
  // plain name (escapes, a trailing dot, non-ASCII) never matches.
  if (!is_plain_host(url.host) || ascii_lower(url.host) != host_) return false;
  if (effective_port(url) != port_) return false;
  return glob_matches(path_glob_, url.path.empty() ? std::string_view("/") : std::string_view(url.path));
}

// Each entry must be exactly {"url": string}; any other key, a non-string value or an invalid
// pattern throws, so a scope is built only when every entry compiles. The raw entries are kept
// beside the compiled patterns.
UrlScope make_url_scope(std::vector<nlohmann::json> allow_entries,
                        std::vector<nlohmann::json> deny_entries) {
  const auto compile = [](const std::vector<nlohmann::json>& entries) {
    std::vector<UrlPattern> patterns;
    for (const nlohmann::json& entry : entries) {
      if (!entry.is_object() || entry.size() != 1 || !entry.contains("url") || !entry["url"].is_string()) {
        throw std::invalid_argument("URL scope entry is not {\"url\": pattern}: " + entry.dump());
      }
      auto pattern = UrlPattern::parse(entry["url"].get<std::string>());
      if (!pattern) throw std::invalid_argument("invalid URL pattern: " + entry.dump());
      patterns.push_back(std::move(*pattern));
    }
    return patterns;
  };
  UrlScope scope;
  scope.allow_patterns = compile(allow_entries);
  scope.deny_patterns = compile(deny_entries);
  scope.allow_entries = std::move(allow_entries);
  scope.deny_entries = std::move(deny_entries);
  return scope;
}

// A deny match in any scope returns false at once, even after an earlier scope allowed the URL;
// otherwise the result is whether any allow pattern matched. An empty span admits nothing.
bool admits_url(std::span<const UrlScope* const> scopes, const RequestUrl& url) {
  bool allowed = false;
  for (const UrlScope* scope : scopes) {
    for (const UrlPattern& pattern : scope->deny_patterns) {
      if (pattern.matches(url)) return false;
    }
    for (const UrlPattern& pattern : scope->allow_patterns) {
      allowed = allowed || pattern.matches(url);
    }
  }
  return allowed;
}

bool is_valid_glob(std::string_view pattern) { return parse_glob(pattern).has_value(); }

// An invalid pattern matches nothing.
bool glob_matches(std::string_view pattern, std::string_view text) {
  const auto tokens = parse_glob(pattern);
  if (!tokens) return false;
  // Greedy match, backtracking only to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < tokens->size() && (*tokens)[p].kind == GlobToken::Kind::any_run) {
      star = p++;
      mark = t;
    } else if (p < tokens->size() && (*tokens)[p].matches(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < tokens->size() && (*tokens)[p].kind == GlobToken::Kind::any_run) ++p;
  return p == tokens->size();
}

// Any refusal under the key blocks every grant, whatever the origin or label. A local page fits
// only local grants; a remote page fits a remote grant whose pattern matches its parsed URL, and
// an unparseable remote URL fits none. The label fits when any webview pattern matches the webview
// label or any window pattern the window label. Fitting grants are returned as copies.
std::vector<CommandGrant> PermissionSet::grants_for(std::string_view command_key,
                                                    std::string_view window_label,
                                                    std::string_view webview_label,
                                                    const Origin& origin) const {
  if (command_refusals.contains(command_key)) return {};
  const auto found = command_grants.find(command_key);
  if (found == command_grants.end()) return {};

  const auto remote_url = origin.kind == Origin::Kind::remote ? parse_request_url(origin.url) : std::nullopt;
  std::vector<CommandGrant> admitting;
  for (const CommandGrant& grant : found->second) {
    bool page_fits = false;
    if (origin.kind == Origin::Kind::local) {
      page_fits = grant.page_kind.kind == Origin::Kind::local;
    } else if (grant.page_kind.kind == Origin::Kind::remote && remote_url) {
      // The pattern is compiled again on each call; a pattern that does not compile admits no
      // page.
      const auto pattern = UrlPattern::parse(grant.page_kind.remote_url_pattern);
      page_fits = pattern && pattern->matches(*remote_url);
    }
    if (!page_fits) continue;

    bool label_fits = false;
    for (const std::string& pattern : grant.webview_patterns) {
      label_fits = label_fits || glob_matches(pattern, webview_label);
    }
    for (const std::string& pattern : grant.window_patterns) {
      label_fits = label_fits || glob_matches(pattern, window_label);
    }
    if (label_fits) admitting.push_back(grant);
  }
  return admitting;
}

std::string https_host_pattern(std::string_view setting_url) {
  const auto url = parse_request_url(setting_url);
  if (!url || url->has_user_info || !is_plain_host(url->host)) {
    throw std::invalid_argument("build setting is not a plain absolute URL: " + std::string(setting_url));
  }
  std::string pattern = "https://" + ascii_lower(url->host);
  if (url->port && *url->port != 443) pattern += ":" + std::to_string(*url->port);
  return pattern + "/**";
}

// Window patterns are checked before any grant is made. Each resolved entry becomes one grant with
// the granted window labels; for the http term each entry gets its own scope id, mapped to its own
// copy of http_scope.
PermissionSet build_permission_set(const PermissionCatalogue& catalogue, const UrlScope& http_scope) {
  for (const std::string& pattern : granted_windows) {
    if (!is_valid_glob(pattern)) throw std::invalid_argument("invalid window pattern: " + pattern);
  }
  PermissionSet set;
  std::uint64_t next_scope_id = 1;
  for (const GrantTerm& term : granted_terms) {
    resolve_permission(catalogue, term.manifest, term.permission, 0,
                       [&](std::string_view manifest, const PermissionEntry& entry) {
                         CommandGrant grant{.url_scope_id = std::nullopt,
                                            .window_patterns = granted_windows,
                                            .webview_patterns = {},
                                            .page_kind = {}};
                         if (term.http_scoped) {
                           // Scope ids follow the order of the http default set.
                           grant.url_scope_id = next_scope_id;
                           set.url_scopes.emplace(next_scope_id, http_scope);
                           ++next_scope_id;
                         }
                         for (const std::string& command : entry.allowed_commands) {
                           // operator[] creates the vector for a new key; grants are appended in
                           // resolution order.
                           set.command_grants[command_key(manifest, command)].push_back(grant);
                         }
                         for (const std::string& command : entry.denied_commands) {
                           set.command_refusals[command_key(manifest, command)].push_back(grant);
                         }
                       });
  }
  return set;
}

}  // namespace qvl::config
