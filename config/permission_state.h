#pragma once
// Permission state carried by the application context: the catalogue, the
// permission set built from it, and the admission check that the command
// bridge runs for every call before anything runs.
#include <string>
#include <string_view>
#include <vector>

#include "config/permission_catalogue.h"
#include "config/permission_set.h"
#include "lib/result.h"

namespace qvl::config {

struct PermissionState {
  PermissionCatalogue catalogue;
  PermissionSet set;
  // The application declares no command manifest of its own, so the host's
  // own commands pass without a check.
  bool has_app_manifest = false;
};

// Built from the build settings (backend base URL and account page URL).
// Throws std::invalid_argument if a setting or pattern is malformed, which
// the constants of a build never are.
PermissionState build_permission_state();
// The same with the two addresses given, for tests.
PermissionState build_permission_state(std::string_view backend_base_url,
                                       std::string_view account_page_url);

// The calling window, its webview and the kind of page that made the call.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  Origin origin;
};

// A call that passed the check. An own command goes to the host's dispatcher;
// a plugin command goes to its plugin together with the admitting grants
// (whose url_scope_id the HTTP client reads).
struct AdmittedCall {
  bool own_command = false;
  std::string plugin;
  std::string command;
  std::vector<CommandGrant> grants;
};

// Refusal texts, exactly as the page receives them.
std::string not_allowed_text(std::string_view command_name);
std::string not_found_text(std::string_view command_name);
std::string url_not_allowed_text(std::string_view url);
std::string scheme_not_supported_text(std::string_view scheme);

// Admission of one call by its whole name as sent: "plugin:<plugin>|<command>"
// needs an admitting grant (else the ACL text); any other name is one of the
// host's own commands and passes unchecked. Whether a plugin or the
// dispatcher knows the command is the caller's to find out (not_found_text).
Result<AdmittedCall> admit_call(const PermissionState& state, std::string_view command_name,
                                const CallSite& site);

// The URL scopes that reach an admitted call: those of its grants' scope ids
// and the plugin's own scope. Pointers into `state`.
std::vector<const UrlScope*> url_scopes_for(const PermissionState& state, const AdmittedCall& call);

// Admission of a request URL for an admitted HTTP call. Scheme data passes
// without the allow-list; http and https must be admitted by the call's
// scopes (else "url not allowed on the configured scope: <url>"); a relative
// or unparsable URL is refused the same way; any other scheme gets
// "scheme <scheme> not supported".
Status admit_request_url(const PermissionState& state, const AdmittedCall& call,
                         std::string_view url_text);
// For the HTTP client, per request and per redirect hop: the text must pass
// as above and the parts libcurl parsed from it (the handle the request is
// sent with) must be admitted too, so neither parser's reading alone decides.
Status admit_request_url(const PermissionState& state, const AdmittedCall& call,
                         std::string_view url_text, const RequestUrl& parsed);

}  // namespace qvl::config
