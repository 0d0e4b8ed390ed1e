// The page's HTTP client against a real HTTPS server on loopback
// (tests/fixtures/https_echo_server.mjs), and the "http" plugin's wire shapes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "config/permission_state.h"
#include "shell/common/http_client.h"
#include "shell/common/http_cookie_jar.h"
#include "shell/common/http_data_url.h"
#include "shell/plugins.h"

// The global environment block, passed to posix_spawnp so that each spawned child (openssl, node)
// runs with this process's environment.
extern char** environ;

namespace qvl::shell::http {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Creates a fresh directory under the system temp directory; mkdtemp replaces the trailing six X's
// in place with a unique suffix, so "qvl-https" becomes something like qvl-https-Ab12Cd. Aborts
// rather than returning, because no test can run without it; callers remove the directory
// themselves.
fs::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Runs argv[0], looked up on PATH, with its stdout and stderr sent to /dev/null, and waits for it.
// Returns its exit code, or -1 when it could not be spawned or did not exit normally. argv is
// taken by value so that data() yields the mutable char* the spawn interface wants.
int run_quietly(std::vector<std::string> argv) {
  std::vector<char*> args;
  // These pointers point into argv's strings and stay valid because argv is not touched again
  // before the spawn call returns.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions apply only inside the child: descriptors 1 and 2 are reopened on /dev/null there,
  // and the test's own output is left alone.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // No child was created, so there is nothing to wait for.
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which callers treat like any other nonzero failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The loopback server with a certificate made for this run. It listens on two
// ports and stops by itself when its standard input closes (at the latest when
// this process ends).
class EchoServer {
 public:
  // Started on first use and shared by every test in the run. The static is destroyed at program
  // exit, and the destructor then stops the server.
  static EchoServer& get() {
    static EchoServer server;
    return server;
  }

  // Both ports stay 0 after any failure in the constructor, so the fixture's SetUp fails each test
  // at once instead of each test hanging on a server that is not there.
  bool ok() const { return port_a_ != 0 && port_b_ != 0; }
  std::string origin_a() const { return "https://localhost:" + std::to_string(port_a_); }
  std::string origin_b() const { return "https://localhost:" + std::to_string(port_b_); }
  int port_a() const { return port_a_; }
  int port_b() const { return port_b_; }
  const fs::path& cert() const { return cert_; }

  // The write end of the child's stdin is closed first so the server stops. Only then does waitpid
  // return. The temp directory holding the certificate and key goes last, using the error_code
  // overload so that nothing is thrown from a destructor.
  ~EchoServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

 private:
  // Three steps, each of which returns early on failure with both ports left at 0: make a
  // certificate, spawn node with two pipes, then read the first line the server prints.
  EchoServer() {
    dir_ = make_temp_dir("qvl-https");
    cert_ = dir_ / "cert.pem";
    const fs::path key = dir_ / "key.pem";
    // Self-signed certificate naming localhost both as CN and in subjectAltName, together with an
    // unencrypted key (-nodes), so the server can load it without a passphrase. The client trusts
    // it through ClientOptions::extra_ca_file.
    if (run_quietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                     cert_.string(), "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "1"}) != 0) {
      return;
    }
    // to_child becomes the server's stdin, whose closing tells it to stop. from_child carries the
    // server's stdout, which announces the ports.
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC keeps these pipe ends out of every spawned process. That includes later
    // run_quietly children, which would otherwise hold the stdin write end open and keep the
    // server alive. The dup2 file actions give the child descriptors 0 and 1 without the flag.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The fixture script is located relative to the build-time QVL_TESTDATA_DIR macro, one
    // directory up in fixtures/.
    const std::string script = std::string(QVL_TESTDATA_DIR) + "/../fixtures/https_echo_server.mjs";
    std::vector<std::string> argv = {"node", script, cert_.string(), key.string()};
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // posix_spawnp searches PATH for node, so the test needs node to be installed.
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // Held open for the server's whole life. As long as this end stays open, the server keeps
    // running.
    stdin_fd_ = to_child[1];
    // With pid_ reset to 0 the destructor does not wait for a child that does not exist; stdin_fd_
    // is still closed there.
    if (rc != 0) {
      pid_ = 0;
      ::close(from_child[0]);
      return;
    }
    // Reads one byte at a time up to the first newline so that nothing after the ports line is
    // consumed. End of file also ends the loop, for example when node exits early, leaving a
    // partial or empty line.
    std::string line;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(from_child[0]);
    // Expects two decimal ports separated by a space, for example "41233 41234". A line that does
    // not parse leaves at least one port at 0, and ok() then reports false.
    std::sscanf(line.c_str(), "%d %d", &port_a_, &port_b_);
  }

  // Temp directory holding cert.pem and key.pem; removed by the destructor.
  fs::path dir_;
  fs::path cert_;
  // 0 means there is no child to wait for.
  pid_t pid_ = 0;
  // -1 until the stdin pipe exists.
  int stdin_fd_ = -1;
  int port_a_ = 0;
  int port_b_ = 0;
};

// Allows the server's port A (the backend) and port B (the account page).
const config::PermissionState& state() {
  // Built once for the whole run. Building it calls EchoServer::get(), which starts the server if
  // no test has done so yet, because the allowed origins include its ports.
  static const config::PermissionState built =
      config::build_permission_state(EchoServer::get().origin_a(), EchoServer::get().origin_b());
  return built;
}

config::AdmittedCall fetch_call() {
  // Admits "plugin:http|fetch" for window "main", webview "main" and a local page origin. The
  // resulting AdmittedCall is what HttpClient::fetch requires. EXPECT rather than ASSERT is used
  // because this function returns a value.
  auto call = config::admit_call(state(), "plugin:http|fetch", {"main", "main", config::Origin::local_page()});
  EXPECT_TRUE(call.ok());
  return call.value();
}

// Default options, except that the run's self-signed certificate is trusted, so TLS to the
// loopback server succeeds.
ClientOptions test_options() {
  ClientOptions options;
  options.extra_ca_file = EchoServer::get().cert();
  return options;
}

// Bounded wait so a broken client fails the test instead of hanging it.
Result<FetchResponse> send_and_wait(HttpClient& client, std::uint64_t id) {
  // The promise is shared with the callback so it stays alive even when the callback runs after
  // this function has already given up at the 30-second limit.
  auto promise = std::make_shared<std::promise<Result<FetchResponse>>>();
  auto future = promise->get_future();
  // send can refuse at once, for example for an unknown or already cancelled id. That error is
  // returned without waiting.
  if (Status started = client.send(id, [promise](Result<FetchResponse> r) { promise->set_value(std::move(r)); });
      !started) {
    return Error{started.error()};
  }
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Error{"no answer in 30 s"};
  return future.get();
}

// Both halves of a request as the page does them: fetch checks the request and registers it,
// returning an id, and send then carries it out. A refusal from fetch arrives without any network
// activity.
Result<FetchResponse> request(HttpClient& client, FetchRequest fetch_request) {
  auto id = client.fetch(fetch_call(), std::move(fetch_request));
  if (!id) return Error{id.error()};
  return send_and_wait(client, id.value());
}

// A request with only the URL set; method, headers and body keep FetchRequest's defaults.
FetchRequest to(const std::string& url) {
  FetchRequest r;
  r.url = url;
  return r;
}

Result<FetchResponse> get(HttpClient& client, const std::string& url) { return request(client, to(url)); }

// The whole body, waited for as the page's read does (bounded, like send_and_wait).
Result<std::string> take_body(HttpClient& client, std::uint64_t body_id) {
  // Same shared-promise pattern as send_and_wait. A body can be taken only once, so a second call
  // with the same id fails.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  if (Status reading = client.read_body(body_id, [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
      !reading) {
    return Error{reading.error()};
  }
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Error{"no body in 30 s"};
  return future.get();
}

json body_json(HttpClient& client, const FetchResponse& response) {
  auto body = take_body(client, response.body_id);
  EXPECT_TRUE(body.ok());
  // Parsing with exceptions disabled turns malformed JSON into a discarded value instead of
  // throwing. A failed read gives a null json. In both cases the later field checks fail as
  // ordinary test failures.
  return body ? json::parse(body.value(), nullptr, false) : json();
}

// Header lookup that ignores ASCII letter case in the name and returns the first match, so
// "content-type" finds "Content-Type". It returns nullopt when the name is absent, which differs
// from a present header with an empty value.
std::optional<std::string> header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(),
                                              [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return v;
    }
  }
  return std::nullopt;
}

// The echo server reports the headers it received as a JSON array of [name, value] pairs. at()
// throws if the "headers" field is missing.
HeaderList echoed_headers(const json& echo) {
  HeaderList headers;
  for (const auto& pair : echo.at("headers")) headers.emplace_back(pair[0], pair[1]);
  return headers;
}

// TCP connections the server accepted, its own count queries left out.
json server_counts() {
  // A separate client, so counting does not disturb the client under test: it does not take one of
  // that client's unread-body slots or change its state.
  HttpClient counter(state(), test_options());
  auto response = get(counter, EchoServer::get().origin_a() + "/__count");
  EXPECT_TRUE(response.ok()) << (response ? "" : response.error());
  // -1 sentinels make callers that compare counts fail with a message instead of throwing from
  // at() on a missing field.
  if (!response) return json{{"connections", -1}, {"slowBodies", -1}};
  return body_json(counter, response.value());
}

int connections() { return server_counts().at("connections").get<int>(); }

// Whether the server's /slow-body answers still being sent (a stopped
// transfer's connection closes, which ends its answer) come to `count`
// within ten seconds.
bool slow_bodies_reach(int count) {
  // Polls every 50 ms for up to 10 s, because the server only sees a stopped transfer once the
  // closed connection reaches it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int sending = server_counts().at("slowBodies").get<int>();
    if (sending == count) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << sending << " slow bodies still being sent, expected " << count;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A read whose answer the test looks at later.
std::future<Result<std::string>> start_reading(HttpClient& client, std::uint64_t body_id) {
  // Unlike take_body this does not wait. If read_body refuses straight away, the future is
  // completed with that error, so a caller's wait_for returns at once.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  if (Status reading = client.read_body(body_id, [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
      !reading) {
    promise->set_value(Error{reading.error()});
  }
  return future;
}

// Answer and body together, failing with whichever error came first.
Result<std::string> get_whole(HttpClient& client, const std::string& url) {
  // For example, a refused URL gives fetch's error, and an over-large body gives the read's error.
  auto answer = get(client, url);
  if (!answer) return Error{answer.error()};
  return take_body(client, answer.value().body_id);
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Every test in this and the derived plugin fixture needs the loopback server.
  void SetUp() override { ASSERT_TRUE(EchoServer::get().ok()) << "the loopback HTTPS server did not start"; }
};

TEST_F(HttpClientTest, RoundTripsMethodsHeadersAndBodyBytes) {
  HttpClient client(state(), test_options());
  const std::string origin = EchoServer::get().origin_a();

  FetchRequest plain_get;
  // The fragment must not reach the server. Both the reported URL and the echoed path are expected
  // to lack "#frag".
  plain_get.url = origin + "/echo?x=1#frag";
  // X-Empty checks that a header with an empty value is still sent, rather than dropped.
  plain_get.headers = {{"X-Test", "one"}, {"Accept", "application/json"}, {"X-Empty", ""}};
  auto response = request(client, plain_get);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response.value().status, 200);
  EXPECT_EQ(response.value().status_text, "OK");
  EXPECT_EQ(response.value().url, origin + "/echo?x=1");
  EXPECT_EQ(header(response.value().headers, "content-type"), "application/json");
  // body_json consumes the body, which is why the take_body just after it is expected to fail.
  json echo = body_json(client, response.value());
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["path"], "/echo?x=1");
  EXPECT_EQ(echo["body"], "");
  HeaderList sent = echoed_headers(echo);
  EXPECT_EQ(header(sent, "X-Test"), "one");
  EXPECT_EQ(header(sent, "Accept"), "application/json");
  EXPECT_EQ(header(sent, "X-Empty"), "");
  // A body is handed over once.
  EXPECT_FALSE(take_body(client, response.value().body_id).ok());

  // The length is passed explicitly so that the leading NUL is kept: NUL, 0x01, 0xff, " text "
  // (six characters) and CR LF make 11 bytes.
  const std::string bytes("\0\x01\xff text \r\n", 11);
  struct Row {
    std::string method;
    std::optional<std::string> body;
    HeaderList headers;
  };
  // Each method with and without a body. 2 << 20 is 2097152 bytes.
  const std::vector<Row> rows = {
      {"POST", bytes, {{"Content-Type", "application/octet-stream"}}},
      {"POST", std::string(2 << 20, 'b'), {}},  // large enough for curl's own 100-continue
      {"POST", std::nullopt, {}},
      {"PUT", bytes, {{"Content-Type", "text/plain"}}},
      {"PATCH", bytes, {}},
      {"DELETE", std::nullopt, {}},
  };
  for (const Row& row : rows) {
    // Labels failures inside the loop, for example "POST with 11 bytes" or "DELETE with 0 bytes".
    SCOPED_TRACE(row.method + " with " + std::to_string(row.body ? row.body->size() : 0) + " bytes");
    FetchRequest r;
    r.method = row.method;
    r.url = origin + "/echo";
    r.body = row.body;
    r.headers = row.headers;
    auto answer = request(client, r);
    ASSERT_TRUE(answer.ok()) << answer.error();
    json e = body_json(client, answer.value());
    EXPECT_EQ(e["method"], row.method);
    // The echo server returns the received body base64-encoded. A row without a body must arrive
    // as an empty one.
    EXPECT_EQ(base64_decode(e["body"].get<std::string>()), row.body.value_or(""));
    HeaderList got = echoed_headers(e);
    // The client adds no Content-Type of its own: rows without one expect nullopt on both sides.
    EXPECT_EQ(header(got, "content-type"), header(row.headers, "content-type"));
    // No Expect header may reach the server, even for the 2 MiB body.
    EXPECT_EQ(header(got, "expect"), std::nullopt);
  }

  FetchRequest head;
  head.method = "HEAD";
  head.url = origin + "/echo";
  auto head_answer = request(client, head);
  ASSERT_TRUE(head_answer.ok()) << head_answer.error();
  EXPECT_EQ(head_answer.value().status, 200);
  // A HEAD answer still gets a body id, whose body is empty.
  EXPECT_EQ(take_body(client, head_answer.value().body_id).value(), "");

  // A 404 is a successful result with that status. Only transport and policy problems are errors.
  auto missing = get(client, origin + "/nothing-here");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.value().status, 404);
  EXPECT_EQ(missing.value().status_text, "Not Found");
}

// Each row must be refused by fetch itself, before anything is sent. Errors about a value name the
// header; errors about a name do not.
TEST_F(HttpClientTest, RefusesHeadersAndMethodsThatCouldSplitTheRequest) {
  HttpClient client(state(), test_options());
  const std::string url = EchoServer::get().origin_a() + "/echo";
  struct Row {
    const char* name;
    std::string method;
    HeaderList headers;
    std::optional<std::string> body;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"CR LF in a value", "GET", {{"X-A", "a\r\nX-Injected: 1"}}, {}, "invalid value for HTTP header X-A"},
      {"LF in a value", "GET", {{"X-A", "a\nb"}}, {}, "invalid value for HTTP header X-A"},
      {"NUL in a value", "GET", {{"X-A", std::string("a\0b", 3)}}, {}, "invalid value for HTTP header X-A"},
      {"CR LF in a name", "GET", {{"X-A\r\nX-B", "1"}}, {}, "invalid HTTP header name"},
      {"colon in a name", "GET", {{"X-A: b", "1"}}, {}, "invalid HTTP header name"},
      {"empty name", "GET", {{"", "1"}}, {}, "invalid HTTP header name"},
      {"NUL in a name", "GET", {{std::string("X\0A", 3), "1"}}, {}, "invalid HTTP header name"},
      {"CR LF in the method", "GET\r\nX-Injected: 1", {}, {}, "invalid HTTP method"},
      {"space in the method", "GET /x", {}, {}, "invalid HTTP method"},
      {"GET with a body", "GET", {}, "x", "a GET request cannot have a body"},
      {"HEAD with a body", "HEAD", {}, "x", "a HEAD request cannot have a body"},
  };
  for (const Row& row : rows) {
    FetchRequest r;
    r.method = row.method;
    r.url = url;
    r.headers = row.headers;
    r.body = row.body;
    auto id = client.fetch(fetch_call(), r);
    ASSERT_FALSE(id.ok()) << row.name;
    EXPECT_EQ(id.error(), row.error) << row.name;
  }
}

TEST_F(HttpClientTest, HostileUrlsAreRefusedWithoutAConnection) {
  const EchoServer& server = EchoServer::get();
  const std::string a = std::to_string(server.port_a());
  const std::string b = std::to_string(server.port_b());
  // A port that differs from A: one more than A, wrapping to 1 when A is 65535.
  const std::string other = std::to_string(server.port_a() == 65535 ? 1 : server.port_a() + 1);
  // Each entry names either a different host, scheme or port, or a spelling that could be read
  // differently by different URL parsers. The second port entry appends a digit to A, for example
  // 41233 becoming 412330.
  const std::vector<std::string> refused = {
      "https://127.0.0.1:" + a + "/echo",                 // the same server under another host name
      "https://[::1]:" + a + "/echo",
      "http://localhost:" + a + "/echo",                  // plain http
      "HTTP://localhost:" + a + "/echo",
      "https://localhost/echo",                           // default port
      "https://localhost:" + other + "/echo",             // another port
      "https://localhost:" + a + "0/echo",
      "https://localhost.:" + a + "/echo",                // trailing dot
      "https://localhost.localdomain:" + a + "/echo",     // look-alikes
      "https://localhostx:" + a + "/echo",
      "https://xlocalhost:" + a + "/echo",
      "https://localhost." + a + ":" + a + "/echo",
      "https://user:pw@localhost:" + a + "/echo",         // user information
      "https://localhost:" + a + "@127.0.0.1:" + a + "/echo",
      "https://localhost:" + a + "\\@127.0.0.1:" + a + "/echo",
      "https://127.0.0.1:" + a + "\\@localhost:" + a + "/echo",
      "https://127.0.0.1:" + a + "\\localhost:" + a + "/echo",  // backslashes
      "https:\\\\localhost:" + a + "/echo",
      "https:/localhost:" + a + "/echo",
      "https://local%68ost:" + a + "/echo",               // percent-encoded host
      "https://%6c%6f%63%61%6c%68%6f%73%74:" + a + "/echo",
      "https://localhost%00.evil:" + a + "/echo",
      "https://localhost:" + a + "/echo" + std::string(1, '\0') + "@127.0.0.1:" + a,
      " https://127.0.0.1:" + a + "/echo",
      "https://127.0.0.1:" + a + "/echo\t",
      "https://0x7f.1:" + a + "/echo",
      "/echo",                                            // relative references
      "echo",
      "//127.0.0.1:" + a + "/echo",
      "",
  };
  // Schemes outside http, https and data get their own error naming the scheme, instead of the
  // scope error.
  const std::vector<std::pair<std::string, std::string>> other_schemes = {
      {"ftp://localhost:" + a + "/echo", "ftp"},
      {"file:///etc/passwd", "file"},
      {"javascript:alert(1)", "javascript"},
      {"ws://localhost:" + a + "/echo", "ws"},
  };

  // Refused URLs must cost no connection: the server's count is the same before and after, and its
  // own count queries are left out of it.
  const int before = connections();
  HttpClient client(state(), test_options());
  for (const std::string& url : refused) {
    auto id = client.fetch(fetch_call(), to(url));
    ASSERT_FALSE(id.ok()) << url;
    EXPECT_EQ(id.error(), "url not allowed on the configured scope: " + url);
  }
  for (const auto& [url, scheme] : other_schemes) {
    auto id = client.fetch(fetch_call(), to(url));
    ASSERT_FALSE(id.ok()) << url;
    EXPECT_EQ(id.error(), "scheme " + scheme + " not supported");
  }
  EXPECT_EQ(connections(), before);

  // Letter case in scheme and host is the same address.
  for (const std::string& url : {"HTTPS://LocalHost:" + a + "/echo", server.origin_b() + "/echo"}) {
    auto answer = get(client, url);
    ASSERT_TRUE(answer.ok()) << url << ": " << answer.error();
    EXPECT_EQ(answer.value().status, 200);
  }
}

TEST_F(HttpClientTest, RedirectsAreCheckedHopByHop) {
  HttpClient client(state(), test_options());
  const EchoServer& server = EchoServer::get();
  const std::string a = server.origin_a();
  const std::string port_a = std::to_string(server.port_a());

  // Refused hops: the first answer costs one connection, the refused target none.
  struct Refused {
    std::string target;
    std::string error;
  };
  // The server's /redirect answers with a Location set to `to`. Each target breaks the scope or
  // scheme rules just as a direct request to it would.
  const std::vector<Refused> refused = {
      {"https://127.0.0.1:" + port_a + "/echo",
       "url not allowed on the configured scope: https://127.0.0.1:" + port_a + "/echo"},
      {"http://localhost:" + port_a + "/echo",
       "url not allowed on the configured scope: http://localhost:" + port_a + "/echo"},
      {"ftp://localhost:" + port_a + "/echo", "scheme ftp not supported"},
      {"data:,hello", "scheme data not supported"},
  };
  for (const Refused& row : refused) {
    const int before = connections();
    auto answer = get(client, a + "/redirect?to=" + row.target);
    ASSERT_FALSE(answer.ok()) << row.target;
    EXPECT_EQ(answer.error(), row.error);
    // Exactly one connection, for the first answer; the refused hop is never connected to.
    EXPECT_EQ(connections(), before + 1) << row.target;
  }

  // Same origin: followed, credentials kept.
  FetchRequest same;
  // %3F and %3D keep "?hop=1" inside the `to` value, so the redirect's Location is /echo?hop=1 and
  // the final URL is expected to carry it.
  same.url = a + "/redirect?to=/echo%3Fhop%3D1";
  same.headers = {{"Authorization", "Bearer token"}, {"X-Keep", "1"}};
  auto followed = request(client, same);
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed.value().status, 200);
  EXPECT_EQ(followed.value().url, a + "/echo?hop=1");
  EXPECT_EQ(header(echoed_headers(body_json(client, followed.value())), "authorization"), "Bearer token");

  // To the other allowed origin: followed, credentials dropped.
  FetchRequest cross = same;
  // Authorization and Cookie are expected to be dropped when the hop changes origin, while other
  // headers such as X-Keep pass through.
  cross.url = a + "/redirect?to=" + server.origin_b() + "/echo";
  cross.headers = {{"Authorization", "Bearer token"}, {"Cookie", "a=b"}, {"X-Keep", "1"}};
  auto crossed = request(client, cross);
  ASSERT_TRUE(crossed.ok()) << crossed.error();
  EXPECT_EQ(crossed.value().url, server.origin_b() + "/echo");
  const HeaderList seen = echoed_headers(body_json(client, crossed.value()));
  EXPECT_EQ(header(seen, "authorization"), std::nullopt);
  EXPECT_EQ(header(seen, "cookie"), std::nullopt);
  EXPECT_EQ(header(seen, "x-keep"), "1");

  // Method and body by status: 303 (and 301/302 after POST) turn into GET, 307/308 keep both.
  for (const auto& [status, method] : std::vector<std::pair<int, std::string>>{
           {301, "GET"}, {302, "GET"}, {303, "GET"}, {307, "POST"}, {308, "POST"}}) {
    FetchRequest post;
    post.method = "POST";
    post.url = a + "/redirect?status=" + std::to_string(status) + "&to=/echo";
    post.body = "payload";
    post.headers = {{"Content-Type", "text/plain"}};
    auto answer = request(client, post);
    ASSERT_TRUE(answer.ok()) << status << ": " << answer.error();
    json echo = body_json(client, answer.value());
    EXPECT_EQ(echo["method"], method) << status;
    EXPECT_EQ(base64_decode(echo["body"].get<std::string>()), method == "POST" ? "payload" : "") << status;
    EXPECT_EQ(header(echoed_headers(echo), "content-type"),
              method == "POST" ? std::optional<std::string>("text/plain") : std::nullopt);
  }

  // The cap: the default of five, the page's own number, and 0 for "hand the redirect back".
  auto chain = [&](std::optional<std::uint32_t> max, int hops) {
    FetchRequest r;
    r.url = a + "/chain?n=" + std::to_string(hops);
    r.max_redirections = max;
    return request(client, r);
  };
  EXPECT_TRUE(chain(std::nullopt, 5).ok());
  auto too_many = chain(std::nullopt, 6);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), "too many redirects (more than 5)");
  EXPECT_TRUE(chain(2, 2).ok());
  EXPECT_FALSE(chain(2, 3).ok());
  auto handed_back = chain(0, 1);
  ASSERT_TRUE(handed_back.ok()) << handed_back.error();
  EXPECT_EQ(handed_back.value().status, 302);
  EXPECT_EQ(header(handed_back.value().headers, "location"), "/chain?n=0");
}

TEST_F(HttpClientTest, DataUrlsAreAnsweredWithoutTheNetwork) {
  struct Row {
    std::string url;
    std::string type;
    std::string body;
  };
  // data: URLs cover these cases: a scheme and ";base64" marker in any letter case, a space inside
  // the base64 text, percent-escapes in the plain form, the default type
  // text/plain;charset=US-ASCII, a bare charset parameter, a fragment that is left out of the body
  // but kept in the reported URL, and base64 without its final padding.
  const std::vector<Row> rows = {
      {"data:text/plain;base64,SGVsbG8=", "text/plain", "Hello"},
      {"DATA:image/png;BASE64,iVBO Rw0K", "image/png", std::string("\x89PNG\r\n", 6)},
      {"data:,a%20b%2Cc", "text/plain;charset=US-ASCII", "a b,c"},
      {"data:;charset=utf-8,%D0%B4", "text/plain;charset=utf-8", "\xD0\xB4"},
      {"data:application/json,{\"a\":1}#ignored", "application/json", "{\"a\":1}"},
      {"data:text/plain;base64,SGVsbG8", "text/plain", "Hello"},
  };
  const int before = connections();
  HttpClient client(state(), test_options());
  for (const Row& row : rows) {
    auto answer = get(client, row.url);
    ASSERT_TRUE(answer.ok()) << row.url << ": " << answer.error();
    EXPECT_EQ(answer.value().status, 200);
    EXPECT_EQ(answer.value().url, row.url);
    EXPECT_EQ(header(answer.value().headers, "content-type"), row.type) << row.url;
    EXPECT_EQ(take_body(client, answer.value().body_id).value(), row.body) << row.url;
  }
  // Rejected at fetch: no comma before the data, a single base64 character, and a character
  // outside the base64 alphabet.
  for (const std::string bad : {"data:text/plain", "data:;base64,a", "data:;base64,a*bc"}) {
    auto id = client.fetch(fetch_call(), to(bad));
    ASSERT_FALSE(id.ok()) << bad;
    EXPECT_EQ(id.error(), "invalid data: URL");
  }
  // None of the data: URLs, answered or refused, reached the server.
  EXPECT_EQ(connections(), before);
}

// The answer is handed over once its status and headers are in, so the
// page's time limits see a server that answers; the body follows by itself.
TEST_F(HttpClientTest, TheAnswerComesWithItsHeadersAndTheBodyWhenItHasArrived) {
  HttpClient client(state(), test_options());
  const std::string a = EchoServer::get().origin_a();

  // The server holds the body back for 300 ms. get returns once the headers are in, and body_json
  // then waits for the rest.
  auto late = get(client, a + "/slow-body?ms=300");
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late.value().status, 200);
  EXPECT_EQ(header(late.value().headers, "content-type"), "application/json");
  EXPECT_EQ(body_json(client, late.value())["slow"], "body");

  // A body that stalls: the answer is there (within send_and_wait's 30 s)
  // long before the body would be; the read waits until the transfer is
  // stopped, which closes the connection.
  struct Stop {
    const char* name;
    std::function<Status(std::uint64_t request_id, std::uint64_t body_id)> stop;
  };
  // Two ways to stop a stalled body: dropping it by body id, or cancelling its request by request
  // id. The request id is still known while its body is arriving. Both must end the pending read
  // with "Request cancelled".
  const std::vector<Stop> stops = {
      {"dropping the body", [&](std::uint64_t, std::uint64_t body) { return client.cancel_body(body); }},
      {"cancelling the request", [&](std::uint64_t request, std::uint64_t) { return client.cancel(request); }},
  };
  for (const Stop& row : stops) {
    SCOPED_TRACE(row.name);
    auto id = client.fetch(fetch_call(), to(a + "/slow-body?ms=60000"));
    ASSERT_TRUE(id.ok());
    auto stalled = send_and_wait(client, id.value());
    ASSERT_TRUE(stalled.ok()) << stalled.error();
    EXPECT_EQ(stalled.value().status, 200);
    auto reading = start_reading(client, stalled.value().body_id);
    // 300 ms without a result shows that the read is really waiting for the body.
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The stalled transfer is still open on the server's side.
    EXPECT_EQ(server_counts().at("slowBodies"), 1);
    ASSERT_TRUE(row.stop(id.value(), stalled.value().body_id).ok());
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto body = reading.get();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), "Request cancelled");
    // The server sees the connection close, so the transfer is truly stopped, not just hidden from
    // the page.
    EXPECT_TRUE(slow_bodies_reach(0));
    // A stopped body's id is gone, so it cannot be read afterwards.
    EXPECT_FALSE(take_body(client, stalled.value().body_id).ok());
  }

  // A body nobody reads is dropped with its transfer.
  auto unread = get(client, a + "/slow-body?ms=60000");
  ASSERT_TRUE(unread.ok()) << unread.error();
  // Dropping a body works even though no read was ever started.
  ASSERT_TRUE(client.cancel_body(unread.value().body_id).ok());
  EXPECT_TRUE(slow_bodies_reach(0));
}

// A page that never reads some bodies (a probe only looks at the status)
// must not make the client hold them, or their transfers, forever.
TEST_F(HttpClientTest, OnlyTheNewestUnreadBodiesAreKept) {
  ClientOptions options = test_options();
  // With a cap of 3, five unread data: bodies keep only the newest three: ids 0 and 1 are dropped,
  // 2 to 4 remain.
  options.max_unread_bodies = 3;
  HttpClient client(state(), options);
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < 5; ++i) {
    auto answer = get(client, "data:,body" + std::to_string(i));
    ASSERT_TRUE(answer.ok()) << answer.error();
    ids.push_back(answer.value().body_id);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto body = take_body(client, ids[i]);
    if (i < 2) {
      EXPECT_FALSE(body.ok()) << i;
    } else {
      ASSERT_TRUE(body.ok()) << i;
      EXPECT_EQ(body.value(), "body" + std::to_string(i));
    }
  }

  // Bodies still arriving count too; one the page waits for does not.
  const std::string stalled = EchoServer::get().origin_a() + "/slow-body?ms=60000";
  // This body has a read waiting on it, so it does not count towards the cap of three.
  auto waited_for = get(client, stalled);
  ASSERT_TRUE(waited_for.ok()) << waited_for.error();
  auto reading = start_reading(client, waited_for.value().body_id);
  std::vector<std::uint64_t> unread;
  // Four unread stalled bodies exceed the cap by one, so the oldest of them is dropped and its
  // transfer stopped. The server is left with three unread transfers plus the one being read,
  // which makes four.
  for (int i = 0; i < 4; ++i) {
    auto answer = get(client, stalled);
    ASSERT_TRUE(answer.ok()) << answer.error();
    unread.push_back(answer.value().body_id);
  }
  // The oldest unread one went, and its connection with it.
  EXPECT_TRUE(slow_bodies_reach(4));
  // The dropped body's id is no longer known.
  EXPECT_EQ(client.cancel_body(unread[0]).error(), "unknown response body id " + std::to_string(unread[0]));
  // The body being read was not dropped: its read is still waiting.
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  for (std::size_t i = 1; i < unread.size(); ++i) EXPECT_TRUE(client.cancel_body(unread[i]).ok()) << i;
  ASSERT_TRUE(client.cancel_body(waited_for.value().body_id).ok());
  EXPECT_EQ(reading.get().error(), "Request cancelled");
  EXPECT_TRUE(slow_bodies_reach(0));
}

TEST_F(HttpClientTest, CookieJarIsPrivateSharedAndKeptAcrossRuns) {
  const fs::path data_home = make_temp_dir("qvl-data");
  // The jar path is expected to be built from XDG_DATA_HOME and the identifier, as
  // <XDG_DATA_HOME>/<identifier>/.cookies.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", (data_home / "share").c_str(), 1), 0);
  const auto jar = cookie_jar_path("org.quorvalen.test");
  ASSERT_TRUE(jar.has_value());
  EXPECT_EQ(*jar, data_home / "share" / "org.quorvalen.test" / ".cookies");
  const std::string a = EchoServer::get().origin_a();
  ClientOptions options = test_options();
  options.cookie_jar = jar;

  {
    HttpClient client(state(), options);
    // The server's /cookie answer sets one persistent cookie, qvl_kept, and one session cookie,
    // qvl_session, as the checks below show.
    ASSERT_TRUE(get(client, a + "/cookie").ok());
    // The next request of the same run carries both cookies.
    auto echo = get(client, a + "/echo");
    ASSERT_TRUE(echo.ok());
    const auto cookie = header(echoed_headers(body_json(client, echo.value())), "cookie");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_NE(cookie->find("qvl_kept=persistent-value"), std::string::npos);
    EXPECT_NE(cookie->find("qvl_session=session-value"), std::string::npos);
  }

  // Checked after the client is gone. Masking with 07777 drops the file-type bits, leaving the
  // mode: 0600 for the jar and 0700 for its directory.
  struct stat info{};
  ASSERT_EQ(::stat(jar->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(jar->parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  std::ifstream in(*jar);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("qvl_kept"), std::string::npos);
  // The jar on disk is expected to hold only the persistent cookie.
  EXPECT_EQ(text.find("qvl_session"), std::string::npos);  // ends with the run
  // Nothing else may be left in the jar's directory, such as a temporary file from saving.
  for (const auto& entry : fs::directory_iterator(jar->parent_path())) {
    EXPECT_EQ(entry.path().filename(), ".cookies") << "left behind: " << entry.path();
  }

  {
    // A new run starts with the persistent cookie only.
    HttpClient client(state(), options);
    auto echo = get(client, a + "/echo");
    ASSERT_TRUE(echo.ok());
    // Exactly the persistent cookie is sent, so the session cookie did not survive into the new
    // client.
    EXPECT_EQ(header(echoed_headers(body_json(client, echo.value())), "cookie"), "qvl_kept=persistent-value");
  }

  // A jar that cannot be written is reported and costs nothing else.
  const fs::path blocker = data_home / "not-a-folder";
  std::ofstream(blocker) << "x";
  options.cookie_jar = blocker / "org.quorvalen.test" / ".cookies";
  // The capture spans the client's whole life, including its destructor, so a failure reported
  // when the jar is saved is still caught.
  testing::internal::CaptureStderr();
  {
    HttpClient client(state(), options);
    auto answer = get(client, a + "/cookie");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, 200);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot save cookies"), std::string::npos) << err;
  // The report must not contain the cookie's value.
  EXPECT_EQ(err.find("persistent-value"), std::string::npos) << err;
  fs::remove_all(data_home);
}

TEST_F(HttpClientTest, CancelStopsARequestUnderWay) {
  const std::string a = EchoServer::get().origin_a();
  HttpClient client(state(), test_options());

  auto id = client.fetch(fetch_call(), to(a + "/slow?ms=30000"));
  ASSERT_TRUE(id.ok());
  auto promise = std::make_shared<std::promise<Result<FetchResponse>>>();
  auto future = promise->get_future();
  ASSERT_TRUE(client.send(id.value(), [promise](Result<FetchResponse> r) { promise->set_value(std::move(r)); }).ok());
  // Gives the request time to be under way on the server before it is cancelled.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(client.cancel(id.value()).ok());
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto result = future.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Request cancelled");
  // A request id is forgotten once its answer, here the cancellation, has been delivered.
  EXPECT_FALSE(client.cancel(id.value()).ok());  // gone once answered

  // Cancelled before it was sent: nothing is left to send.
  auto opened = client.fetch(fetch_call(), to(a + "/echo"));
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(client.cancel(opened.value()).ok());
  // A request cancelled before send cannot be sent. The callback must never run; FAIL inside it
  // would record a failure if it did.
  EXPECT_FALSE(client.send(opened.value(), [](Result<FetchResponse>) { FAIL() << "answered"; }).ok());

  // Unknown ids get errors that quote the id.
  EXPECT_EQ(client.cancel(987654).error(), "unknown request id 987654");
  EXPECT_EQ(client.cancel_body(987654).error(), "unknown response body id 987654");

  // An unread body can be dropped.
  auto done = get(client, a + "/echo");
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(client.cancel_body(done.value().body_id).ok());
  // A dropped body cannot be read afterwards.
  EXPECT_FALSE(take_body(client, done.value().body_id).ok());
}

TEST_F(HttpClientTest, ClosingTheClientCancelsWhatIsUnderWay) {
  auto promise = std::make_shared<std::promise<Result<FetchResponse>>>();
  auto future = promise->get_future();
  {
    HttpClient client(state(), test_options());
    auto id = client.fetch(fetch_call(), to(EchoServer::get().origin_a() + "/slow?ms=30000"));
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(client.send(id.value(), [promise](Result<FetchResponse> r) { promise->set_value(std::move(r)); }).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // A wait of zero seconds checks that the callback ran before the client's destructor returned.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(future.get().error(), "Request cancelled");

  // The same for a body that is still arriving while the page waits for it.
  std::future<Result<std::string>> reading;
  {
    HttpClient client(state(), test_options());
    auto answer = get(client, EchoServer::get().origin_a() + "/slow-body?ms=30000");
    ASSERT_TRUE(answer.ok()) << answer.error();
    reading = start_reading(client, answer.value().body_id);
  }
  // Likewise, a pending body read is completed, with "Request cancelled", by the time the
  // destructor returns.
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(reading.get().error(), "Request cancelled");
}

TEST_F(HttpClientTest, TimeLimitAndBodyCapEndATransfer) {
  const std::string a = EchoServer::get().origin_a();
  {
    // The limit covers the wait for the answer and the wait for its body.
    ClientOptions options = test_options();
    // A 3-second limit against server delays of 20 s. It fails a slow answer, and also a body read
    // after the headers arrived in time, so it bounds the whole transfer.
    options.time_limit = std::chrono::milliseconds(3000);
    HttpClient hurried(state(), options);
    auto slow = get(hurried, a + "/slow?ms=20000");
    ASSERT_FALSE(slow.ok());
    EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
    auto stalled = get(hurried, a + "/slow-body?ms=20000");
    ASSERT_TRUE(stalled.ok()) << stalled.error();
    auto body = take_body(hurried, stalled.value().body_id);
    ASSERT_FALSE(body.ok());
    EXPECT_NE(body.error().find("timed out"), std::string::npos) << body.error();
  }

  // The body cap, with time enough for a loaded machine. A declared length
  // over the cap may fail the answer itself; a chunked body fails its read.
  ClientOptions options = test_options();
  // Cap of 1 << 20 = 1048576 bytes. A chunked body of exactly that size passes. One byte more
  // fails, whether the length is declared or chunked, as does an 8388608-byte (8 MiB) chunked
  // body, all with the same error text.
  options.max_body_bytes = 1 << 20;
  HttpClient client(state(), options);
  auto exact = get_whole(client, a + "/big?bytes=1048576&chunked=1");
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact.value().size(), 1048576u);
  for (const std::string query : {"bytes=1048577", "bytes=1048577&chunked=1", "bytes=8388608&chunked=1"}) {
    auto big = get_whole(client, a + "/big?" + query);
    ASSERT_FALSE(big.ok()) << query;
    EXPECT_EQ(big.error(), "response body is larger than the limit of 1048576 bytes") << query;
  }
}

// ---- the plugin, as the page calls it -------------------------------------------

struct Reply {
  bool resolved = false;
  json value;
  std::string error;
};

// Turns the plugin's resolve or reject into the promise's value, so that call() can wait for it
// with a time limit.
class PromiseResponder : public Responder {
 public:
  explicit PromiseResponder(std::shared_ptr<std::promise<Reply>> promise) : promise_(std::move(promise)) {}
  void resolve(Json value) override { promise_->set_value({true, std::move(value), {}}); }
  void reject(std::string error) override { promise_->set_value({false, {}, std::move(error)}); }

 private:
  std::shared_ptr<std::promise<Reply>> promise_;
};

class HttpPluginTest : public HttpClientTest {
 protected:
  // XDG_DATA_HOME and QVL_EXTRA_CA_FILE are set before plugin_->init, so they are already in place
  // when the plugin is set up. The test below expects the plugin's cookie jar under data_home_.
  void SetUp() override {
    HttpClientTest::SetUp();
    data_home_ = make_temp_dir("qvl-plugin-data");
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    ::setenv("QVL_EXTRA_CA_FILE", EchoServer::get().cert().c_str(), 1);
    // Only the permissions and, just below, the identifier are filled in; the other parts are
    // empty or default.
    context_ = std::make_unique<config::AppContext>(config::AppContext{
        .config = {}, .package_info = {}, .app_icon = {}, .default_window_icon = {}, .permissions = state(), .assets = assets::EmbeddedAssets(assets::AssetTable{}, {}, {})});
    context_->config.identifier = "org.quorvalen.plugin-test";
    plugin_ = plugins::http();
    plugin_->init(*context_);
  }
  void TearDown() override {
    // The plugin is released before the environment variable is unset and its data directory
    // removed.
    plugin_.reset();
    ::unsetenv("QVL_EXTRA_CA_FILE");
    std::error_code ignored;
    fs::remove_all(data_home_, ignored);
  }

  // Calls "plugin:http|<command>" and waits for the answer.
  Reply call(const std::string& command, json args, bool* handled = nullptr) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    Invocation invocation("plugin:http|" + command, std::move(args), nullptr, "main",
                          std::make_unique<PromiseResponder>(promise));
    auto admitted = config::admit_call(state(), "plugin:http|" + command, {"main", "main", config::Origin::local_page()});
    // A refused admission and a command the plugin does not take look alike to callers: both give
    // handled false.
    const bool took = admitted.ok() && plugin_->handle(admitted.value(), invocation);
    if (handled != nullptr) *handled = took;
    if (!took) return {false, {}, "not handled"};
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {false, {}, "no answer"};
    return future.get();
  }

  // The page's fetch argument shape with everything optional left null: method, url, an empty
  // header list, no data, and no timeout or redirect cap.
  static json client_config(const std::string& url) {
    return {{"clientConfig",
             {{"method", "GET"}, {"url", url}, {"headers", json::array()}, {"data", nullptr},
              {"connectTimeout", nullptr}, {"maxRedirections", nullptr}}}};
  }

  fs::path data_home_;
  std::unique_ptr<config::AppContext> context_;
  std::unique_ptr<Plugin> plugin_;
};

TEST_F(HttpPluginTest, SpeaksThePagesWireShapes) {
  // The data: URL needs no network, so this part runs without trusting the server. fetch answers
  // with an unsigned request id.
  Reply opened = call("fetch", client_config("data:text/plain;base64,AAEC/w=="));
  ASSERT_TRUE(opened.resolved) << opened.error;
  ASSERT_TRUE(opened.value.is_number_unsigned());
  // fetch_send answers with status, statusText, url, headers as [name, value] pairs, and a
  // separate rid for the body.
  Reply sent = call("fetch_send", {{"rid", opened.value}});
  ASSERT_TRUE(sent.resolved) << sent.error;
  EXPECT_EQ(sent.value["status"], 200);
  EXPECT_EQ(sent.value["statusText"], "OK");
  EXPECT_EQ(sent.value["url"], "data:text/plain;base64,AAEC/w==");
  EXPECT_EQ(sent.value["headers"], json::parse(R"([["content-type","text/plain"]])"));
  ASSERT_TRUE(sent.value["rid"].is_number_unsigned());
  // fetch_read_body answers {"data": base64 of the body}. After that, both a second read and
  // dropping the body are rejected, because the id is gone.
  Reply body = call("fetch_read_body", {{"rid", sent.value["rid"]}});
  ASSERT_TRUE(body.resolved) << body.error;
  EXPECT_EQ(body.value, (json{{"data", "AAEC/w=="}}));
  EXPECT_FALSE(call("fetch_read_body", {{"rid", sent.value["rid"]}}).resolved);
  EXPECT_FALSE(call("fetch_cancel_body", {{"rid", sent.value["rid"]}}).resolved);

  struct Bad {
    std::string command;
    json args;
    std::string error;
  };
  // Argument errors name the field path in backticks and what was expected. Scope and scheme
  // errors are the same as the client's own.
  const std::vector<Bad> bad = {
      {"fetch", client_config("https://127.0.0.1/"), "url not allowed on the configured scope: https://127.0.0.1/"},
      {"fetch", client_config("file:///etc/passwd"), "scheme file not supported"},
      {"fetch", json::object(), "invalid argument `clientConfig`: expected an object"},
      {"fetch", {{"clientConfig", {{"url", 5}}}}, "invalid argument `clientConfig.url`: expected a text"},
      {"fetch", {{"clientConfig", {{"url", "data:,x"}, {"headers", {{"a"}}}}}},
       "invalid argument `clientConfig.headers`: expected a list of [name, value] pairs"},
      {"fetch", {{"clientConfig", {{"url", "data:,x"}, {"data", "***"}}}},
       "invalid argument `clientConfig.data`: expected base64 text or null"},
      {"fetch_send", {{"rid", "1"}}, "invalid argument `rid`: expected a request id"},
      {"fetch_send", {{"rid", 424242}}, "unknown request id 424242"},
      {"fetch_cancel", {{"rid", 424242}}, "unknown request id 424242"},
      {"fetch_cancel_body", {{"rid", 424242}}, "unknown response body id 424242"},
  };
  for (const Bad& row : bad) {
    Reply reply = call(row.command, row.args);
    EXPECT_FALSE(reply.resolved) << row.command << " " << row.args;
    EXPECT_EQ(reply.error, row.error) << row.command << " " << row.args;
  }

  // Starts as true so the check shows that call set it to false: fetch_stream is not taken.
  bool handled = true;
  call("fetch_stream", json::object(), &handled);
  EXPECT_FALSE(handled);
}

TEST_F(HttpPluginTest, FetchesOverTheNetworkWithTheCookieJarAndCancels) {
  // Skipped when extra_ca_file_from_environment gives nothing, since the network part needs the
  // run's certificate to be trusted.
  if (!extra_ca_file_from_environment()) GTEST_SKIP() << "built without test hooks: the server's certificate is not trusted";
  const std::string a = EchoServer::get().origin_a();

  // A POST to /cookie with a JSON body, sent base64-encoded in "data", as the page sends bodies.
  json config = client_config(a + "/cookie");
  config["clientConfig"]["method"] = "POST";
  config["clientConfig"]["headers"] = json::parse(R"([["Content-Type","application/json"],["X-Hwid","h"]])");
  config["clientConfig"]["data"] = base64_encode(R"({"login":"a"})");
  Reply opened = call("fetch", config);
  ASSERT_TRUE(opened.resolved) << opened.error;
  Reply sent = call("fetch_send", {{"rid", opened.value}});
  ASSERT_TRUE(sent.resolved) << sent.error;
  EXPECT_EQ(sent.value["status"], 200);
  EXPECT_EQ(sent.value["url"], a + "/cookie");
  Reply body = call("fetch_read_body", {{"rid", sent.value["rid"]}});
  ASSERT_TRUE(body.resolved) << body.error;
  // Two layers of base64: the plugin's "data" field holds the echo JSON, whose "body" field is the
  // server's own base64 of what it received.
  const json echo = json::parse(*base64_decode(body.value["data"].get<std::string>()));
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(*base64_decode(echo["body"].get<std::string>()), R"({"login":"a"})");

  struct stat info{};
  // The plugin's jar is expected at <XDG_DATA_HOME>/<identifier>/.cookies, created with mode 0600.
  const fs::path jar = data_home_ / "org.quorvalen.plugin-test" / ".cookies";
  ASSERT_EQ(::stat(jar.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  Reply slow = call("fetch", client_config(a + "/slow?ms=30000"));
  ASSERT_TRUE(slow.resolved) << slow.error;
  // call blocks until fetch_send answers, so it runs on another thread while this one cancels 300
  // ms later.
  auto pending = std::async(std::launch::async, [&] { return call("fetch_send", {{"rid", slow.value}}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Reply cancelled = call("fetch_cancel", {{"rid", slow.value}});
  EXPECT_TRUE(cancelled.resolved) << cancelled.error;
  // fetch_cancel resolves with null; the pending fetch_send rejects instead.
  EXPECT_TRUE(cancelled.value.is_null());
  Reply answer = pending.get();
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error, "Request cancelled");

  // fetch_send answers at header time; fetch_read_body waits for the body,
  // and fetch_cancel_body in between stops it.
  Reply stalled = call("fetch", client_config(a + "/slow-body?ms=60000"));
  ASSERT_TRUE(stalled.resolved) << stalled.error;
  Reply head = call("fetch_send", {{"rid", stalled.value}});
  ASSERT_TRUE(head.resolved) << head.error;
  EXPECT_EQ(head.value["status"], 200);
  // fetch_read_body must still be waiting after 300 ms, because the server holds the body back for
  // 60 s.
  auto reading = std::async(std::launch::async, [&] { return call("fetch_read_body", {{"rid", head.value["rid"]}}); });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  Reply dropped = call("fetch_cancel_body", {{"rid", head.value["rid"]}});
  EXPECT_TRUE(dropped.resolved) << dropped.error;
  Reply read = reading.get();
  EXPECT_FALSE(read.resolved);
  // Dropping the body ends the waiting read with the same error as a cancelled request.
  EXPECT_EQ(read.error, "Request cancelled");
}

}  // namespace
}  // namespace qvl::shell::http
