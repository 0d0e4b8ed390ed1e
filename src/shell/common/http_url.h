#pragma once
// Admission of the addresses the page's requests go to. A URL is parsed once
// with libcurl's URL parser; the text and that parsed handle must both pass
// the allow-list, and the handle is what the transfer then uses, so the check
// and the request can never read the address differently. Redirect targets
// go through the same gate, one hop at a time.
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/permission_state.h"
#include "lib/result.h"
#include "shell/common/http_curl.h"

namespace qvl::shell::http {

// Admits a request URL for `call` and returns the parsed handle to send it
// with. Only http(s) URLs can pass (the allow-list then admits https only);
// data: addresses are answered by the client itself and never come here.
// Errors are the page's texts: "url not allowed on the configured scope: <url>"
// or "scheme <scheme> not supported".
Result<UrlHandle> admit_url(const config::PermissionState& permissions, const config::AdmittedCall& call,
                            std::string_view text);

// Admits the Location of a redirect answer to a request sent to `from`: a
// relative location is resolved against `from`, a location with a scheme
// other than http(s) is refused, and the target must pass as above.
Result<UrlHandle> admit_redirect(const config::PermissionState& permissions, const config::AdmittedCall& call,
                                 CURLU* from, std::string_view location);

// One part of a parsed URL, or none when it is absent.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

// The whole URL without its fragment, as the page is told where its answer came from.
std::string url_without_fragment(CURLU* url);

// Scheme, host and port (the default one filled in), for telling whether a
// redirect leaves the origin the page's credentials were meant for.
std::string origin_of(CURLU* url);

}  // namespace qvl::shell::http
