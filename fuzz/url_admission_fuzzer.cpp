// Admission of the page's request URLs and of redirect targets.
//
// Property: a URL (or a redirect location, resolved against an admitted URL)
// is admitted only if libcurl's own parse of the admitted handle, which is
// what the transfer uses, says https, an allowed host with its allowed port,
// and no user information; the handle's URL text parsed afresh by libcurl
// reads the same; and a second, independent parser (GLib's GUri) reading the
// same text agrees on scheme, host, port and user information whenever it
// parses it at all. A refusal carries the page's refusal text.
//
// Allow-list: https://api.example.org/** (default port) and
// https://127.0.0.1:47443/** (a port of its own).
//
// Input: the first byte's low bit picks the mode. 0: the rest is a request
// URL. 1: the rest is "<request URL>\n<location>"; when the request URL is
// not admitted, a fixed admitted one is used.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/permission_state.h"
#include "shell/common/http_url.h"

namespace {

namespace http = qvl::shell::http;

struct Setup {
  qvl::config::PermissionState permissions =
      qvl::config::build_permission_state("https://api.example.org/api/v1/", "https://127.0.0.1:47443/");
  qvl::config::AdmittedCall call;
  Setup() {
    const qvl::config::CallSite site{"main", "main", qvl::config::Origin::local_page()};
    auto admitted = qvl::config::admit_call(permissions, "plugin:http|fetch", site);
    if (!admitted) std::abort();
    call = admitted.value();
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

[[noreturn]] void fail(const char* what, std::string_view url, std::string_view location = {}) {
  std::fprintf(stderr, "property violated: %s\nurl: %.*s\nlocation: %.*s\n", what, static_cast<int>(url.size()),
               url.data(), static_cast<int>(location.size()), location.data());
  std::abort();
}

std::string lower(std::string text) {
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

std::optional<unsigned> allowed_port(const std::string& host) {
  if (host == "api.example.org") return 443;
  if (host == "127.0.0.1") return 47443;
  return std::nullopt;
}

struct Reading {
  std::string scheme;
  std::string host;
  unsigned port = 0;
  bool user_info = false;
};

std::optional<Reading> curl_reading(CURLU* url) {
  Reading r;
  auto scheme = http::url_part(url, CURLUPART_SCHEME);
  auto host = http::url_part(url, CURLUPART_HOST);
  auto port = http::url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  r.scheme = lower(*scheme);
  r.host = lower(*host);
  r.port = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
  r.user_info = http::url_part(url, CURLUPART_USER) || http::url_part(url, CURLUPART_PASSWORD) ||
                http::url_part(url, CURLUPART_OPTIONS);
  return r;
}

std::optional<Reading> guri_reading(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  Reading r;
  r.scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  r.host = lower(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
  r.port = g_uri_get_port(uri) < 0 ? (r.scheme == "https" ? 443 : 0) : static_cast<unsigned>(g_uri_get_port(uri));
  r.user_info = g_uri_get_userinfo(uri) != nullptr;
  g_uri_unref(uri);
  return r;
}

// Everything an admitted handle must satisfy.
void check_admitted(CURLU* handle, std::string_view url, std::string_view location, const std::string* checked_text) {
  const auto reading = curl_reading(handle);
  if (!reading) fail("an admitted handle lacks scheme, host or port", url, location);
  if (reading->scheme != "https") fail("admitted a scheme other than https", url, location);
  const auto port = allowed_port(reading->host);
  if (!port) fail("admitted a host outside the allow-list", url, location);
  if (reading->port != *port) fail("admitted a port the allow-list does not name", url, location);
  if (reading->user_info) fail("admitted a URL with user information", url, location);

  // What the transfer sends, read afresh by libcurl.
  const auto sent = http::url_part(handle, CURLUPART_URL);
  if (!sent) fail("an admitted handle has no URL text", url, location);
  http::UrlHandle again(curl_url());
  if (curl_url_set(again.get(), CURLUPART_URL, sent->c_str(), 0) != CURLUE_OK) {
    fail("the admitted URL text does not parse again", url, location);
  }
  const auto second = curl_reading(again.get());
  if (!second || second->scheme != reading->scheme || second->host != reading->host || second->port != reading->port ||
      second->user_info) {
    fail("the admitted URL reads differently when parsed again", url, location);
  }

  // An independent parser over the same texts.
  for (const std::string* text : {checked_text, &*sent}) {
    if (text == nullptr) continue;
    if (const auto other = guri_reading(*text)) {
      if (other->scheme != reading->scheme || other->host != reading->host || other->port != reading->port ||
          other->user_info) {
        fail("another URL parser reads the admitted URL differently", url, location);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Setup& s = setup();
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    const std::string url(rest);
    auto admitted = http::admit_url(s.permissions, s.call, url);
    if (!admitted) {
      const std::string& e = admitted.error();
      if (e != qvl::config::url_not_allowed_text(url) && !(e.starts_with("scheme ") && e.ends_with(" not supported"))) {
        fail("refused with another text", url);
      }
      return 0;
    }
    check_admitted(admitted.value().get(), url, {}, &url);
    return 0;
  }

  const auto newline = rest.find('\n');
  std::string url(rest.substr(0, newline));
  const std::string location(newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1));
  auto from = http::admit_url(s.permissions, s.call, url);
  if (!from) {
    url = "https://api.example.org/api/v1/profiles?x=1#top";
    from = http::admit_url(s.permissions, s.call, url);
    if (!from) std::abort();
  }
  auto next = http::admit_redirect(s.permissions, s.call, from.value().get(), location);
  if (!next) {
    if (next.error().empty()) fail("a redirect refused without a text", url, location);
    return 0;
  }
  check_admitted(next.value().get(), url, location, nullptr);
  return 0;
}
