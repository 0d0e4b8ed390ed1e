#pragma once
// The HTTP client behind the page's fetch. A request is opened (its URL
// admitted by the allow-list, http_url.h), then sent on a worker thread
// (http_transfer.h). The answer is handed over as soon as its status and
// headers are in; its body keeps arriving on that thread and is kept until
// the page reads it or drops it. Cookies: http_cookie_jar.h; data: addresses:
// http_data_url.h.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/permission_state.h"
#include "lib/result.h"

namespace qvl::shell::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;  // raw bytes
  std::optional<std::uint64_t> connect_timeout_ms;
  // 0 hands a redirect answer back as it is; none means the client's default.
  std::optional<std::uint32_t> max_redirections;
};

struct FetchResponse {
  long status = 0;
  std::string status_text;
  std::string url;      // the last hop's URL, without fragment
  HeaderList headers;   // names in lower case, in arrival order
  std::uint64_t body_id = 0;
};

struct ClientOptions {
  // Where cookies are kept between runs; none keeps them for this run only.
  std::optional<std::filesystem::path> cookie_jar;
  // Certificates trusted besides the system's (test builds point this at the
  // loopback server's certificate).
  std::optional<std::filesystem::path> extra_ca_file;
  std::size_t max_body_bytes = std::size_t{64} << 20;
  // Covers a whole transfer: redirects, headers and body.
  std::chrono::milliseconds time_limit{60'000};
  std::uint32_t default_max_redirections = 5;
  // Response bodies the page has not started to read, kept at most (whether
  // still arriving or in); the oldest beyond this are dropped, their
  // transfers stopped.
  std::size_t max_unread_bodies = 32;
};

inline constexpr std::string_view cancelled_text = "Request cancelled";

// QVL_EXTRA_CA_FILE in builds with test hooks; always none in release builds.
std::optional<std::filesystem::path> extra_ca_file_from_environment();

class HttpClient {
 public:
  // `permissions` must outlive the client.
  HttpClient(const config::PermissionState& permissions, ClientOptions options);
  // Cancels what is under way and waits for the worker threads.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Checks and stores a request; its id is what send and cancel take. A data:
  // URL is decoded here and never touches the network.
  Result<std::uint64_t> fetch(const config::AdmittedCall& call, FetchRequest request);

  // Performs the request on a worker thread and calls `done` there exactly
  // once: with the answer as soon as its status and headers are in (its body
  // may still be on the way), or with the error that ended the transfer
  // before that. A data: request is answered at once, on the calling thread.
  // An error here means nothing was started and `done` is not called.
  using SendDone = std::function<void(Result<FetchResponse>)>;
  Status send(std::uint64_t request_id, SendDone done);

  // Calls `done` exactly once, on a worker thread, with the whole body once
  // it has arrived, or with the error that ended its transfer (the body cap,
  // the time limit, cancelled_text after a cancel), and forgets the body. An
  // error here (an unknown id, a body already being read) means `done` is
  // not called.
  using BodyDone = std::function<void(Result<std::string>)>;
  Status read_body(std::uint64_t body_id, BodyDone done);
  // Aborts a request that was opened or is under way, its body included.
  Status cancel(std::uint64_t request_id);
  // Drops a body and stops its transfer when it is still arriving; a read
  // of it that is waiting fails with cancelled_text.
  Status cancel_body(std::uint64_t body_id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qvl::shell::http
