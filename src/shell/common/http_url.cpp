#include "shell/common/http_url.h"

#include <charconv>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace qvl::shell::http {
namespace {

// The parts the allow-list looks at, read from the very handle the transfer uses.
std::optional<config::RequestUrl> request_url_of(CURLU* url) {
  config::RequestUrl parts;
  parts.scheme = url_part(url, CURLUPART_SCHEME).value_or("");
  parts.host = url_part(url, CURLUPART_HOST).value_or("");
  if (const auto port = url_part(url, CURLUPART_PORT)) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec != std::errc{} || end != port->data() + port->size() || value > 65535) return std::nullopt;
    parts.port = static_cast<std::uint16_t>(value);
  }
  parts.has_user_info = url_part(url, CURLUPART_USER) || url_part(url, CURLUPART_PASSWORD) ||
                        url_part(url, CURLUPART_OPTIONS);
  parts.path = url_part(url, CURLUPART_PATH).value_or("/");
  return parts;
}

// The parsed handle must pass as well as the text it came from.
Status admit_parsed(const config::PermissionState& permissions, const config::AdmittedCall& call,
                    std::string_view text, CURLU* url) {
  const auto parts = request_url_of(url);
  if (!parts) return Error{config::url_not_allowed_text(text)};
  return config::admit_request_url(permissions, call, text, *parts);
}

}  // namespace

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* out = nullptr;
  if (curl_url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

std::string url_without_fragment(CURLU* url) {
  UrlHandle copy(curl_url_dup(url));
  if (!copy) return {};
  curl_url_set(copy.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(copy.get(), CURLUPART_URL).value_or("");
}

std::string origin_of(CURLU* url) {
  return lower(url_part(url, CURLUPART_SCHEME).value_or("")) + "://" +
         lower(url_part(url, CURLUPART_HOST).value_or("")) + ":" +
         url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

Result<UrlHandle> admit_url(const config::PermissionState& permissions, const config::AdmittedCall& call,
                            std::string_view text) {
  // The text check comes first; it refuses NUL among much else, so the
  // C string handed to curl below is the whole text.
  if (Status admitted = config::admit_request_url(permissions, call, text); !admitted) {
    return Error{admitted.error()};
  }
  const std::string copy(text);
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
    return Error{config::url_not_allowed_text(text)};
  }
  if (Status admitted = admit_parsed(permissions, call, text, url.get()); !admitted) return Error{admitted.error()};
  return url;
}

Result<UrlHandle> admit_redirect(const config::PermissionState& permissions, const config::AdmittedCall& call,
                                 CURLU* from, std::string_view location) {
  // Only http(s) locations are considered at all; a data: or any other
  // scheme is never fetched on a server's say-so.
  if (const auto scheme = config::url_scheme(location); scheme && *scheme != "http" && *scheme != "https") {
    return Error{config::scheme_not_supported_text(*scheme)};
  }
  UrlHandle next(curl_url_dup(from));
  const std::string copy(location);
  if (!next || copy.find('\0') != std::string::npos ||
      curl_url_set(next.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
    return Error{"redirect to an invalid location"};
  }
  const std::string next_text = url_part(next.get(), CURLUPART_URL).value_or("");
  if (Status admitted = admit_parsed(permissions, call, next_text, next.get()); !admitted) {
    return Error{admitted.error()};
  }
  return next;
}

}  // namespace qvl::shell::http
