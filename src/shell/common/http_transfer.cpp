/*
 * Runs one HTTP request to its end on the calling worker thread and follows redirects itself. Each
 * hop gets a fresh curl easy handle on the given multi handle, with header_cb and write_cb filling
 * a Hop; the loop polls until the hop ends, the cancel flag is set or the multi fails, and hands
 * the final answer's head to on_head while its body may still be arriving. A followed redirect is
 * admitted again by admit_redirect, may turn into a GET and loses credentials across origins. One
 * deadline spans every hop, and the body is returned whole.
 */
#include "shell/common/http_transfer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <utility>

#include "shell/common/http_url.h"

namespace qvl::shell::http {
namespace {

// Reason phrases used when the status line carries none, as in "HTTP/2 200"; an unlisted code
// gives empty text.
std::string_view canonical_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

// What the two callbacks gather during one hop; each redirect starts a new one.
struct Hop {
  std::size_t cap = 0;
  bool too_large = false;
  // Set at the blank line that ends the headers of a final (not 1xx) answer.
  bool head_complete = false;
  long status = 0;
  std::string body;
  HeaderList headers;
  std::string reason;
  std::optional<std::string> location;
  // curl writes its own message here; the first byte stays 0 when it wrote none.
  std::array<char, CURL_ERROR_SIZE> error{};
};

std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t bytes = size * count;
  // body never grows past cap, so the subtraction cannot wrap: with cap 100 and 90 bytes held, a
  // 20-byte chunk is refused.
  if (bytes > hop.cap - hop.body.size()) {
    hop.too_large = true;
    return 0;  // anything but `bytes` stops the transfer
  }
  hop.body.append(data, bytes);
  return bytes;
}

std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // In "HTTP/1.1 404 Not Found" the code is the three characters after the first space and the
  // reason all after the second; "HTTP/2 200" gives no reason.
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after an interim 1xx one): only the last one counts.
    hop.headers.clear();
    hop.location.reset();
    hop.reason.clear();
    hop.status = 0;
    const auto code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      const std::string_view code = line.substr(code_start + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), hop.status);
      const auto reason_start = line.find(' ', code_start + 1);
      if (reason_start != std::string_view::npos) hop.reason = std::string(trim(line.substr(reason_start + 1)));
    }
    return bytes;
  }
  if (line.empty()) {
    // The blank line after a 100 Continue head does not end the head: only a status of 200 or more
    // sets head_complete.
    if (hop.status >= 200) hop.head_complete = true;
    return bytes;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !hop.headers.empty()) {
    // An obsolete folded line continues the previous value.
    hop.headers.back().second += ' ';
    hop.headers.back().second += trim(line);
    return bytes;
  }
  // A line without a colon is skipped. Names are stored lower-cased and values trimmed; Location
  // is also kept apart for redirects, the last one winning.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  std::string name = lower(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  if (name == "location") hop.location = value;
  hop.headers.emplace_back(std::move(name), std::move(value));
  return bytes;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [header, value] : headers) {
    if (equals_ignoring_case(header, name)) return true;
  }
  return false;
}

void remove_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    for (const std::string_view name : names) {
      if (equals_ignoring_case(header.first, name)) return true;
    }
    return false;
  });
}

bool sends_body(const std::string& method, const std::optional<std::string>& body) {
  // A POST always sends a body, an empty one when none was given.
  return body.has_value() || method == "POST";
}

SlistHandle header_list(const HeaderList& headers, bool with_body) {
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    // curl_slist_append returns null when it fails; keeping the old list then drops only that
    // line.
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& [name, value] : headers) {
    // "Name;" is how curl sends a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (with_body) {
    // The body goes out as given: no form content type and no 100-continue wait of curl's own.
    if (!has_header(headers, "content-type")) append("Content-Type:");
    if (!has_header(headers, "expect")) append("Expect:");
  }
  return SlistHandle(list);
}

// Only these statuses are followed; others, such as 300 or 304, reach the page as they are.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ResponseHead head_of(Hop& hop, long status, CURLU* url) {
  ResponseHead head;
  head.status = status;
  head.status_text = hop.reason.empty() ? std::string(canonical_reason(status)) : hop.reason;
  head.url = url_without_fragment(url);
  head.headers = hop.headers;
  return head;
}

}  // namespace

std::string body_cap_text(std::size_t cap) {
  return "response body is larger than the limit of " + std::to_string(cap) + " bytes";
}

Result<std::string> perform_transfer(const TransferContext& context, TransferRequest& request, CURLM* multi,
                                     const std::atomic<bool>& cancelled,
                                     const std::function<void(ResponseHead)>& on_head) {
  using Clock = std::chrono::steady_clock;
  // One deadline for all hops: with a 60000 ms limit and a first hop of 45000 ms, the next hop
  // gets 15000 ms.
  const auto deadline = Clock::now() + context.time_limit;
  const std::uint32_t max_redirections =
      request.request.max_redirections.value_or(context.default_max_redirections);
  std::uint32_t redirections = 0;
  std::string method = request.request.method;
  std::optional<std::string> body = std::move(request.request.body);
  HeaderList headers = std::move(request.request.headers);
  UrlHandle url = std::move(request.url);

  for (;;) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Checked before each hop, since curl treats a timeout of 0 as no limit at all.
    if (remaining.count() <= 0) {
      return Error{"Operation timed out after " + std::to_string(context.time_limit.count()) + " milliseconds"};
    }
    EasyHandle easy(curl_easy_init());
    if (!easy) return Error{"cannot start the request"};
    CURL* e = easy.get();
    Hop hop;
    hop.cap = context.max_body_bytes;
    const bool with_body = sends_body(method, body);
    const SlistHandle list = header_list(headers, with_body);

    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    // Only https is allowed, and curl never follows Location itself, so every redirect target goes
    // through admit_redirect below.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's own answer to CONNECT must never pass for the server's head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A name lookup that does not answer (a network that is down) must not
    // hold a cancel or a time-out: the handle is let go without waiting for
    // its resolver thread, which ends on its own in the background.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, context.share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookie engine on, jar in the share
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    if (request.request.connect_timeout_ms) {
      // The connect time-out can shorten the hop's remaining time but never extend it.
      const auto connect = std::min<std::uint64_t>(*request.request.connect_timeout_ms,
                                                   static_cast<std::uint64_t>(remaining.count()));
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect));
    }
    // Lets curl refuse a body whose announced length is already over the cap; a body without a
    // length is stopped by write_cb.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(hop.cap));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.error.data());
    if (!context.ca_bundle.empty()) {
      // With CURL_BLOB_NOCOPY curl reads ca_bundle in place, so the context's bundle must outlive
      // the transfer.
      curl_blob blob{const_cast<char*>(context.ca_bundle.data()), context.ca_bundle.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    // GET and HEAD without a body use curl's own modes; any other method is named through
    // CUSTOMREQUEST, and a body, when there is one, goes as POST data.
    if (method == "GET" && !with_body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD" && !with_body) {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (with_body) {
        // `body` outlives the transfer, so curl may read it in place.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body ? body->data() : "");
      }
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // A redirect that will be followed is not the page's answer; any other
    // final answer is handed on as soon as its head is in.
    bool announced = false;
    auto announce_when_head_is_in = [&] {
      if (announced || !hop.head_complete) return;
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      // A redirect is held back only when it will be followed; with max_redirections 0 it is
      // announced like any other answer.
      if (is_redirect(status) && hop.location && max_redirections > 0) return;
      announced = true;
      on_head(head_of(hop, status, url.get()));
    };

    if (curl_multi_add_handle(multi, e) != CURLM_OK) return Error{"cannot start the request"};
    std::string multi_error;
    for (;;) {
      // The cancel flag is read once per round and each poll waits at most 1000 ms, so a cancel is
      // seen within about a second even on a silent network.
      if (cancelled) break;
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      // running at 0 means this hop ended, well or not; its outcome is read from the multi's
      // messages below.
      if (mc == CURLM_OK && running == 0) break;
      if (mc == CURLM_OK) {
        // Announcing between rounds hands the head on while the body is still arriving.
        announce_when_head_is_in();
        mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
      if (mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        break;
      }
    }
    CURLcode code = CURLE_OK;
    bool done = false;
    int left = 0;
    // Drains every queued message and keeps only the result for this hop's handle.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
        code = message->data.result;
        done = true;
      }
    }
    curl_multi_remove_handle(multi, e);
    // Saving runs after errors and cancels too, so cookies already received are kept.
    context.jar.save(e);

    // A cancel is reported as cancelled_text even when curl also failed, so the page sees one
    // reason.
    if (cancelled) return Error{std::string(cancelled_text)};
    if (!multi_error.empty()) return Error{multi_error};
    if (!done) return Error{"the transfer ended without an answer"};
    // When the head was already announced, an error returned from here ends the body instead of
    // the answer.
    if (code != CURLE_OK) {
      // The write callback's refusal and curl's own size check end in the same text, "... limit of
      // 67108864 bytes" for a 64 MiB cap.
      if (hop.too_large || code == CURLE_FILESIZE_EXCEEDED) return Error{body_cap_text(hop.cap)};
      return Error{hop.error[0] != '\0' ? std::string(hop.error.data()) : std::string(curl_easy_strerror(code))};
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);

    // Only an unannounced redirect is followed; with a limit of 5, five are followed and a sixth
    // ends in "too many redirects (more than 5)".
    if (!announced && is_redirect(status) && hop.location && max_redirections > 0) {
      if (redirections >= max_redirections) {
        return Error{"too many redirects (more than " + std::to_string(max_redirections) + ")"};
      }
      ++redirections;
      auto next = admit_redirect(context.permissions, request.call, url.get(), *hop.location);
      if (!next) return Error{next.error()};
      // A POST answered by 301 or 302, and anything but HEAD answered by 303, goes on as a GET
      // without body or content headers; 307 and 308 keep method and body.
      if (((status == 301 || status == 302) && method == "POST") || (status == 303 && method != "HEAD")) {
        method = "GET";
        body.reset();
        remove_headers(headers, {"content-type", "content-length", "content-encoding", "content-language",
                                 "content-location"});
      }
      if (origin_of(next.value().get()) != origin_of(url.get())) {
        // Credentials meant for one origin never travel to another.
        remove_headers(headers, {"authorization", "proxy-authorization", "cookie"});
      }
      // The old URL handle is freed here; the next round builds a new easy handle for the new URL.
      url = std::move(next).value();
      continue;
    }

    // Everything came in one go: the head is handed on now, with the body ready behind it.
    if (!announced) on_head(head_of(hop, status, url.get()));
    return std::move(hop.body);
  }
}

}  // namespace qvl::shell::http
