/*
 * Builds the permission state from the build settings, admits each bridge call by its whole
 * command name, and checks the URLs an admitted HTTP call may request. admit_call must run first:
 * its AdmittedCall carries the grants whose scope ids url_scopes_for resolves to scopes, plus the
 * plugin's own scope. admit_request_url then checks the scheme, and for http and https it asks
 * admits_url over those scopes. The overload for the HTTP client checks both the raw text and the
 * parts libcurl parsed, so both readings must pass.
 */
#include "config/permission_state.h"

#include "build_settings.h"

namespace qvl::config {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

bool is_list_scheme(std::string_view lower_scheme) {
  return lower_scheme == "http" || lower_scheme == "https";
}

// The scheme is ASCII lower-cased first so that "HTTPS" and "https" take the same branch; data
// passes, any scheme but http or https is refused, and the rest goes to the allow-list.
Status admit_parts(const PermissionState& state, const AdmittedCall& call, std::string_view url_text,
                   const RequestUrl& url) {
  std::string scheme = url.scheme;
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme == "data") return success();
  if (!is_list_scheme(scheme)) return Error{scheme_not_supported_text(scheme)};
  const auto scopes = url_scopes_for(state, call);
  if (!admits_url(scopes, url)) return Error{url_not_allowed_text(url_text)};
  return success();
}

}  // namespace

PermissionState build_permission_state() {
  return build_permission_state(build_settings::backend_base_url, build_settings::account_page_url);
}

PermissionState build_permission_state(std::string_view backend_base_url,
                                       std::string_view account_page_url) {
  PermissionState state;
  state.catalogue = build_permission_catalogue();
  const UrlScope http_scope = make_url_scope(
      {nlohmann::json{{"url", https_host_pattern(backend_base_url)}},
       nlohmann::json{{"url", https_host_pattern(account_page_url)}}},
      {});
  state.set = build_permission_set(state.catalogue, http_scope);
  state.has_app_manifest = false;
  return state;
}

std::string not_allowed_text(std::string_view command_name) {
  return "Command " + std::string(command_name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command_name) {
  return "Command " + std::string(command_name) + " not found";
}

std::string url_not_allowed_text(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

std::string scheme_not_supported_text(std::string_view scheme) {
  return "scheme " + std::string(scheme) + " not supported";
}

Result<AdmittedCall> admit_call(const PermissionState& state, std::string_view command_name,
                                const CallSite& site) {
  AdmittedCall call;
  // "plugin:http|fetch" gives plugin "http" and command "fetch"; with no "|" the whole rest
  // becomes the plugin and the command stays empty. grants_for still gets the full name.
  if (command_name.starts_with(plugin_prefix)) {
    const std::string_view rest = command_name.substr(plugin_prefix.size());
    const auto bar = rest.find('|');
    call.plugin = std::string(rest.substr(0, bar));
    if (bar != std::string_view::npos) call.command = std::string(rest.substr(bar + 1));
  } else {
    call.own_command = true;
    call.command = std::string(command_name);
    // Own commands return here with no grants unless the set checks own commands.
    if (!state.set.checks_own_commands) return call;
  }
  call.grants = state.set.grants_for(command_name, site.window_label, site.webview_label, site.origin);
  // An empty grant list means nothing matched the window, webview or origin, so the page gets the
  // ACL text.
  if (call.grants.empty()) return Error{not_allowed_text(command_name)};
  return call;
}

std::vector<const UrlScope*> url_scopes_for(const PermissionState& state, const AdmittedCall& call) {
  std::vector<const UrlScope*> scopes;
  for (const CommandGrant& grant : call.grants) {
    // A grant without a scope id adds nothing, and an id missing from url_scopes is skipped. No
    // scope order matters, because a deny entry in any scope refuses.
    if (!grant.url_scope_id) continue;
    if (const auto found = state.set.url_scopes.find(*grant.url_scope_id); found != state.set.url_scopes.end()) {
      scopes.push_back(&found->second);
    }
  }
  if (const auto found = state.set.plugin_scopes.find(call.plugin); found != state.set.plugin_scopes.end()) {
    scopes.push_back(&found->second);
  }
  return scopes;
}

Status admit_request_url(const PermissionState& state, const AdmittedCall& call,
                         std::string_view url_text) {
  const auto scheme = url_scheme(url_text);
  // url_scheme returns the scheme lower-cased, and an empty optional never equals "data", so a
  // relative reference goes on to parsing.
  if (scheme == "data") return success();
  if (scheme && !is_list_scheme(*scheme)) return Error{scheme_not_supported_text(*scheme)};
  // http, https, or no scheme at all (a relative reference would land on our
  // own origin, which the list does not hold).
  const auto url = parse_request_url(url_text);
  if (!url) return Error{url_not_allowed_text(url_text)};
  return admit_parts(state, call, url_text, *url);
}

Status admit_request_url(const PermissionState& state, const AdmittedCall& call,
                         std::string_view url_text, const RequestUrl& parsed) {
  // The text check runs first; if it refuses, its error is returned and the parsed parts are not
  // consulted.
  if (Status text_check = admit_request_url(state, call, url_text); !text_check) return text_check;
  return admit_parts(state, call, url_text, parsed);
}

}  // namespace qvl::config
