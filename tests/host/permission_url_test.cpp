// The URL allow-list of the HTTP client: what a page's fetch may reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/permission_state.h"

namespace qvl::config {
namespace {

// The loopback backend and account page of development and test builds.
const PermissionState& dev_state() {
  static const PermissionState built = build_permission_state("https://localhost:47443", "https://localhost:47444");
  return built;
}

// Addresses on default ports, as a release build has them.
const PermissionState& release_state() {
  static const PermissionState built =
      build_permission_state("https://api.quorvalen.org", "https://account.quorvalen.org");
  return built;
}

AdmittedCall fetch_call(const PermissionState& state) {
  auto call = admit_call(state, "plugin:http|fetch", CallSite{"main", "main", Origin::local_page()});
  EXPECT_TRUE(call.ok());
  return call.value();
}

std::string scope_text(const std::string& url) { return "url not allowed on the configured scope: " + url; }

TEST(UrlAllowList, EntriesAreHttpsHostOfTheTwoSettings) {
  const auto& dev = dev_state().set.url_scopes.at(1).allow_entries;
  ASSERT_EQ(dev.size(), 2u);
  EXPECT_EQ(dev[0], (nlohmann::json{{"url", "https://localhost:47443/**"}}));
  EXPECT_EQ(dev[1], (nlohmann::json{{"url", "https://localhost:47444/**"}}));
  const auto& release = release_state().set.url_scopes.at(1).allow_entries;
  EXPECT_EQ(release[0], (nlohmann::json{{"url", "https://api.quorvalen.org/**"}}));
  EXPECT_EQ(release[1], (nlohmann::json{{"url", "https://account.quorvalen.org/**"}}));

  // The default port is not written; a path in the setting does not narrow the entry.
  EXPECT_EQ(https_host_pattern("https://Example.ORG:443/base/"), "https://example.org/**");
  for (const char* bad : {"", "localhost:47443", "https://user@host", "https://host./", "https://[::1]:1/",
                          "https://ho%73t/", "https://host:0/", "https://host\\x/"}) {
    EXPECT_THROW(https_host_pattern(bad), std::invalid_argument) << bad;
  }
}

TEST(UrlAllowList, EveryBackendApiUrlIsAdmitted) {
  const std::vector<std::string> paths = {
      "/api/v1/",
      "/api/v1/integrations/sentry/dsn",
      "/api/v1/integrations/auth/signin",
      "/api/v1/integrations/auth/checkToken",
      "/api/v1/profiles",
      "/api/v1/profiles/Classic%201.20/mods/optionals",
      "/api/v1/profiles/%D0%A1%D0%B1%D0%BE%D1%80%D0%BA%D0%B0/mods/optionals",
      "/api/v1/mods/details",
      "/api/v1/integrations/news/list",
      "/api/v1/users/info/Steve",
      "/api/v1/users/info/a%2Fb%3Fc%23d%25e",
      "/api/v1/integrations/texture/skins/0f3c2d1e-aaaa-bbbb-cccc-123456789abc",
      "/api/v1/integrations/texture/cloaks/0f3c2d1e-aaaa-bbbb-cccc-123456789abc",
      "/api/v1/profiles?page=2&size=10",
      "/api/v1/news/list#top",
      "/api/v1/x/../../y",
  };
  for (const std::string& path : paths) {
    for (const std::string& origin : {std::string("https://localhost:47443"), std::string("https://localhost:047443"),
                                      std::string("https://LOCALHOST:47443"), std::string("HTTPS://Localhost:47443")}) {
      const std::string url = origin + path;
      const Status status = admit_request_url(dev_state(), fetch_call(dev_state()), url);
      EXPECT_TRUE(status.ok()) << url << ": " << status.error();
    }
    for (const std::string& origin : {std::string("https://api.quorvalen.org"), std::string("https://api.quorvalen.org:443"),
                                      std::string("https://api.quorvalen.org:")}) {
      const std::string url = origin + path;
      EXPECT_TRUE(admit_request_url(release_state(), fetch_call(release_state()), url).ok()) << url;
    }
  }
  // The account page's host, and the bare origin.
  for (const char* url : {"https://localhost:47444/cabinet", "https://localhost:47443", "https://localhost:47443?x",
                          "https://localhost:47443#@evil.test/"}) {
    EXPECT_TRUE(admit_request_url(dev_state(), fetch_call(dev_state()), url).ok()) << url;
  }
  EXPECT_TRUE(admit_request_url(release_state(), fetch_call(release_state()), "https://account.quorvalen.org/cabinet").ok());
}

// None of these may reach the network; each is refused with the scope text
// before a connection could be made.
TEST(UrlAllowList, HostileUrlsAreRefused) {
  const std::vector<std::string> dev_hostile = {
      // other hosts
      "https://evil.test/api/v1/profiles",
      "https://127.0.0.1:47443/api/v1/profiles",
      "https://[::1]:47443/api/v1/profiles",
      "https://0x7f.1:47443/api/v1/profiles",
      "https://localhost.localdomain:47443/api/v1/",
      // plain http, also on the right host and port
      "http://localhost:47443/api/v1/profiles",
      "http://localhost:47444/cabinet",
      "HTTP://LOCALHOST:47443/api/v1/",
      // look-alike hosts
      "https://localhost.evil.test:47443/api/v1/",
      "https://localhost-evil.test:47443/api/v1/",
      "https://evil-localhost:47443/api/v1/",
      "https://1ocalhost:47443/api/v1/",
      "https://xn--localhost-.test:47443/",
      "https://localho\xc5\xbft:47443/api/v1/",  // long s, which IDNA maps to "s"
      "https://LOCALHOST.EVIL.TEST:47443/",
      "https://evil.test/https://localhost:47443/api/v1/",
      "https://evil.test/?https://localhost:47443/",
      // user information
      "https://localhost:47443@evil.test/api/v1/",
      "https://localhost@evil.test:47443/api/v1/",
      "https://evil.test@localhost:47443/api/v1/",
      "https://user:secret@localhost:47443/api/v1/",
      "https://:@localhost:47443/",
      "https://localhost:47443\\@evil.test/",
      "https://evil.test\\@localhost:47443/",
      "https://localhost:47443%40evil.test/",
      // ports
      "https://localhost/api/v1/",
      "https://localhost:443/api/v1/",
      "https://localhost:/api/v1/",
      "https://localhost:8443/api/v1/",
      "https://localhost:4744/api/v1/",
      "https://localhost:474430/api/v1/",
      "https://localhost:47443:80/api/v1/",
      "https://localhost:+47443/api/v1/",
      "https://localhost:-1/",
      "https://localhost:0/",
      "https://localhost:65536/",
      "https://localhost:99999999999999999999/",
      "https://localhost:0x47443/",
      // trailing dots
      "https://localhost.:47443/api/v1/",
      "https://localhost..:47443/api/v1/",
      "https://.localhost:47443/api/v1/",
      // percent-encoded hosts
      "https://%6cocalhost:47443/api/v1/",
      "https://local%68ost:47443/api/v1/",
      "https://localhost%2eevil.test:47443/",
      "https://localhost%00:47443/",
      "https://localhost%2f@evil.test/",
      // backslashes
      "https://localhost:47443\\evil.test/",
      "https:\\\\localhost:47443/api/v1/",
      "https://evil.test\\localhost:47443/",
      "https://localhost\\:47443/",
      // malformed, relative, or with white space or control bytes
      "",
      "/api/v1/profiles",
      "api/v1/profiles",
      "//localhost:47443/api/v1/",
      "https:/localhost:47443/api/v1/",
      "https:localhost:47443/api/v1/",
      "https:///localhost:47443/api/v1/",
      "https://",
      " https://localhost:47443/api/v1/",
      "https://localhost:47443/api/v1/ ",
      "https://local host:47443/",
      "https://localhost:47443/api/v1/\r\nHost: evil.test",
      "https://localhost\t:47443/",
      std::string("https://localhost:47443/a\0b", 27),
      "https://[localhost]:47443/",
      "https://[::1/",
  };
  for (const std::string& url : dev_hostile) {
    const Status status = admit_request_url(dev_state(), fetch_call(dev_state()), url);
    ASSERT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), scope_text(url));
  }

  const std::vector<std::string> release_hostile = {
      "https://api.quorvalen.org:8443/api/v1/profiles",
      "https://api.quorvalen.org:80/api/v1/profiles",
      "http://api.quorvalen.org/api/v1/profiles",
      "https://quorvalen.org/api/v1/profiles",
      "https://x.api.quorvalen.org/api/v1/profiles",
      "https://api.quorvalen.org.evil.test/api/v1/profiles",
      "https://api.quorvalen.org./api/v1/profiles",
      "https://api-quorvalen.org/api/v1/profiles",
      "https://api.quorvalen.org@evil.test/api/v1/profiles",
      "https://api%2equorvalen.org/api/v1/profiles",
  };
  for (const std::string& url : release_hostile) {
    const Status status = admit_request_url(release_state(), fetch_call(release_state()), url);
    ASSERT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), scope_text(url));
  }
}

TEST(UrlAllowList, OtherSchemesAreNotSupportedAndDataPassesWithoutTheList) {
  struct Row {
    const char* url;
    const char* error;  // null: admitted
  };
  const Row rows[] = {
      {"data:text/plain,hello", nullptr},
      {"DATA:application/json;base64,e30=", nullptr},
      {"ftp://localhost:47443/api/v1/", "scheme ftp not supported"},
      {"file:///etc/passwd", "scheme file not supported"},
      {"wss://localhost:47443/api/v1/", "scheme wss not supported"},
      {"javascript:alert(1)", "scheme javascript not supported"},
      {"Gopher://localhost:47443/", "scheme gopher not supported"},
      {"qvl://localhost/api/v1/profiles", "scheme qvl not supported"},
      {"blob:https://localhost:47443/1234", "scheme blob not supported"},
  };
  for (const Row& row : rows) {
    const Status status = admit_request_url(dev_state(), fetch_call(dev_state()), row.url);
    if (row.error == nullptr) {
      EXPECT_TRUE(status.ok()) << row.url;
    } else {
      ASSERT_FALSE(status.ok()) << row.url;
      EXPECT_EQ(status.error(), row.error);
    }
  }
}

TEST(UrlAllowList, OnlyTheFetchScopesReachACall) {
  // A call admitted by grants without a scope has no allow entry to match.
  auto minimize = admit_call(dev_state(), "plugin:window|minimize", CallSite{"main", "main", Origin::local_page()});
  ASSERT_TRUE(minimize.ok());
  EXPECT_TRUE(url_scopes_for(dev_state(), minimize.value()).empty());
  EXPECT_FALSE(admit_request_url(dev_state(), minimize.value(), "https://localhost:47443/api/v1/profiles").ok());

  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_cancel",
                          "plugin:http|fetch_read_body", "plugin:http|fetch_cancel_body"}) {
    auto call = admit_call(dev_state(), key, CallSite{"main", "main", Origin::local_page()});
    ASSERT_TRUE(call.ok()) << key;
    EXPECT_EQ(url_scopes_for(dev_state(), call.value()).size(), 1u) << key;
  }
}

// The HTTP client checks the parts libcurl parsed (per request and per
// redirect hop) as well as the text: both readings must be admitted.
TEST(UrlAllowList, ParsedPartsMustBeAdmittedToo) {
  const AdmittedCall call = fetch_call(dev_state());
  const auto parts = [](std::string scheme, std::string host, std::optional<std::uint16_t> port,
                        bool user = false, std::string path = "/api/v1/profiles") {
    return RequestUrl{std::move(scheme), std::move(host), port, user, std::move(path)};
  };
  const std::string text = "https://localhost:47443/api/v1/profiles";
  EXPECT_TRUE(admit_request_url(dev_state(), call, text, parts("https", "localhost", 47443)).ok());
  EXPECT_TRUE(admit_request_url(dev_state(), call, text, parts("https", "LOCALHOST", 47443)).ok());

  // Parts that disagree with an admitted text are refused with that text.
  const RequestUrl disagreeing[] = {
      parts("https", "evil.test", 47443),       parts("https", "localhost", std::nullopt),
      parts("https", "localhost", 47444 + 1),   parts("https", "localhost", 47443, true),
      parts("https", "localhost.", 47443),      parts("https", "[::1]", 47443),
      parts("https", "127.0.0.1", 47443),       parts("http", "localhost", 47443),
      parts("https", "", 47443),                parts("https", "local%68ost", 47443),
  };
  for (const RequestUrl& url : disagreeing) {
    const Status status = admit_request_url(dev_state(), call, text, url);
    ASSERT_FALSE(status.ok()) << url.scheme << "://" << url.host;
    EXPECT_EQ(status.error(), scope_text(text));
  }
  EXPECT_EQ(admit_request_url(dev_state(), call, text, parts("ftp", "localhost", 47443)).error(),
            "scheme ftp not supported");

  // libcurl decodes "%6c" in a host to "l"; the text alone already refuses it.
  const std::string encoded = "https://%6cocalhost:47443/api/v1/profiles";
  EXPECT_EQ(admit_request_url(dev_state(), call, encoded, parts("https", "localhost", 47443)).error(),
            scope_text(encoded));

  // The pure test over parts, as a redirect hop uses it.
  const auto scopes = url_scopes_for(dev_state(), call);
  EXPECT_TRUE(admits_url(scopes, parts("https", "localhost", 47444, false, "/cabinet")));
  EXPECT_TRUE(admits_url(scopes, parts("HTTPS", "localhost", 47443, false, "")));
  EXPECT_FALSE(admits_url(scopes, parts("https", "localhost\xc5\xbf", 47443)));
  EXPECT_FALSE(admits_url({}, parts("https", "localhost", 47443)));
}

TEST(UrlAllowList, DenyEntriesWinOverAllowEntries) {
  const UrlScope scope = make_url_scope({nlohmann::json{{"url", "https://localhost:47443/**"}}},
                                        {nlohmann::json{{"url", "https://localhost:47443/admin/*"}}});
  const UrlScope* scopes[] = {&scope};
  const auto url = [](const char* text) { return *parse_request_url(text); };
  EXPECT_TRUE(admits_url(scopes, url("https://localhost:47443/api/v1/profiles")));
  EXPECT_FALSE(admits_url(scopes, url("https://localhost:47443/admin/users")));

  const UrlScope empty = make_url_scope({}, {});
  const UrlScope* none[] = {&empty};
  EXPECT_FALSE(admits_url(none, url("https://localhost:47443/api/v1/profiles")));

  for (const nlohmann::json& bad : {nlohmann::json{{"url", "https://user@localhost/**"}}, nlohmann::json{{"url", 5}},
                                    nlohmann::json{{"path", "/**"}}, nlohmann::json("https://localhost/**"),
                                    nlohmann::json{{"url", "https://localhost/**?x"}},
                                    nlohmann::json{{"url", "https://localhost/[a"}}}) {
    EXPECT_THROW(make_url_scope({bad}, {}), std::invalid_argument) << bad.dump();
  }
}

TEST(UrlParser, SplitsWhatTheAllowListLooksAt) {
  const auto url = parse_request_url("HTTPS://User:Pw@Example.org:8443/a/b?c=d#e");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "Example.org");
  EXPECT_EQ(url->port, 8443);
  EXPECT_TRUE(url->has_user_info);
  EXPECT_EQ(url->path, "/a/b");

  const auto bare = parse_request_url("https://example.org?q");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->path, "/");
  EXPECT_FALSE(bare->port.has_value());
  EXPECT_FALSE(bare->has_user_info);

  const auto v6 = parse_request_url("https://[::1]:47443/x");
  ASSERT_TRUE(v6.has_value());
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, 47443);

  EXPECT_EQ(url_scheme("Data:,x"), "data");
  EXPECT_EQ(url_scheme("/relative"), std::nullopt);
  EXPECT_EQ(url_scheme("1http://x"), std::nullopt);
}

}  // namespace
}  // namespace qvl::config
