#pragma once
// One transfer of the page's HTTP client, run on a worker thread with
// libcurl's multi interface so that it can be woken and stopped from another
// thread. Only https reaches the network; redirects are followed here, each
// target admitted by the allow-list before a byte goes to it; every transfer
// has a time limit and a body cap.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/permission_state.h"
#include "lib/result.h"
#include "shell/common/http_client.h"
#include "shell/common/http_cookie_jar.h"
#include "shell/common/http_curl.h"

namespace qvl::shell::http {

// What every transfer of one client shares.
struct TransferContext {
  const config::PermissionState& permissions;
  CURLSH* share;               // cookies, DNS and TLS sessions
  std::string_view ca_bundle;  // empty: the system's certificates
  CookieJar& jar;
  std::size_t max_body_bytes;
  std::chrono::milliseconds time_limit;  // the whole transfer, redirects and body included
  std::uint32_t default_max_redirections;
};

struct TransferRequest {
  config::AdmittedCall call;
  FetchRequest request;
  UrlHandle url;  // admitted by admit_url
};

// The final answer's status line and headers.
struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;     // the last hop's URL, without fragment
  HeaderList headers;  // names in lower case, in arrival order
};

// Runs `request` on this thread until its body is in, it fails, or
// `cancelled` is set (whoever sets it then calls curl_multi_wakeup on
// `multi`). `on_head` is called once, on this thread, as soon as the final
// answer's status and headers are in and before its body is; a transfer that
// fails before that point never calls it. Returns the whole body, or the error
// that ended the transfer (cancelled_text when it was cancelled).
Result<std::string> perform_transfer(const TransferContext& context, TransferRequest& request, CURLM* multi,
                                     const std::atomic<bool>& cancelled,
                                     const std::function<void(ResponseHead)>& on_head);

std::string body_cap_text(std::size_t cap);

}  // namespace qvl::shell::http
