#pragma once
// The HTTP client behind the page's fetch. A request is opened (its URL
// checked against the allow-list), then sent on a worker thread, and its body
// is kept until the page reads or drops it. Only https reaches the network:
// the URL is parsed once with libcurl's URL parser, that parsed handle is what
// the allow-list judges and what the transfer uses, and redirects are followed
// here, one checked hop at a time.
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
  // Covers a whole send, redirects included.
  std::chrono::milliseconds time_limit{60'000};
  std::uint32_t default_max_redirections = 5;
};

inline constexpr std::string_view cancelled_text = "Request cancelled";
// Unread response bodies kept at most; older unread ones are dropped.
inline constexpr std::size_t kMaxUnreadBodies = 32;

// "<data folder>/<identifier>/.cookies": the data folder is $XDG_DATA_HOME when
// it is an absolute path, else ~/.local/share. None without a home folder.
std::optional<std::filesystem::path> cookie_jar_path(std::string_view identifier);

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
  // once (a data: request is answered at once, on the calling thread). An
  // error here means nothing was started and `done` is not called.
  using SendDone = std::function<void(Result<FetchResponse>)>;
  Status send(std::uint64_t request_id, SendDone done);

  // Hands over the whole body and forgets it.
  Result<std::string> take_body(std::uint64_t body_id);
  // Aborts a request that was opened or is being sent.
  Status cancel(std::uint64_t request_id);
  // Drops a body that was not read.
  Status cancel_body(std::uint64_t body_id);

  // Runs `work` on a worker thread the destructor waits for; false when no
  // thread could be started.
  bool run_in_background(std::function<void()> work);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

std::string base64_encode(std::string_view bytes);
// Standard alphabet; ASCII white space is skipped and padding is optional.
std::optional<std::string> base64_decode(std::string_view text);

struct DataUrl {
  std::string mime_type;
  std::string body;
};
Result<DataUrl> decode_data_url(std::string_view url);

}  // namespace qvl::shell::http
