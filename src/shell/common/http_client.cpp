#include "shell/common/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace qvl::shell::http {
namespace {

namespace fs = std::filesystem;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistHandle = std::unique_ptr<curl_slist, SlistDeleter>;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// RFC 9110 token: what a method or a header name may consist of.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    if (std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr) return false;
  }
  return true;
}

// A header value must not be able to end the header line it is written into.
bool is_safe_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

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

std::string url_without_fragment(CURLU* url) {
  UrlHandle copy(curl_url_dup(url));
  if (!copy) return {};
  curl_url_set(copy.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(copy.get(), CURLUPART_URL).value_or("");
}

// Scheme, host and port (the default one filled in), for telling whether a
// redirect leaves the origin the page's credentials were meant for.
std::string origin_of(CURLU* url) {
  return lower(url_part(url, CURLUPART_SCHEME).value_or("")) + "://" +
         lower(url_part(url, CURLUPART_HOST).value_or("")) + ":" +
         url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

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

std::string body_cap_text(std::size_t cap) {
  return "response body is larger than the limit of " + std::to_string(cap) + " bytes";
}

// ---- cookie jar file -------------------------------------------------------

std::string errno_text(int error) { return std::generic_category().message(error); }

void report_jar_failure(const fs::path& jar, const std::string& what) {
  std::fprintf(stderr, "http: cannot save cookies to %s: %s\n", jar.c_str(), what.c_str());
}

// Creates every missing folder of `dir` readable by the user only.
bool make_private_dirs(const fs::path& dir, std::string& error) {
  fs::path current;
  for (const fs::path& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    const int mkdir_error = errno;
    struct stat info{};
    if (mkdir_error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    error = current.string() + ": " + errno_text(mkdir_error == EEXIST ? ENOTDIR : mkdir_error);
    return false;
  }
  return true;
}

// Replaces `file` in one step with a 0600 file holding `text`.
bool write_private_file(const fs::path& file, std::string_view text) {
  std::string error;
  if (!make_private_dirs(file.parent_path(), error)) {
    report_jar_failure(file, error);
    return false;
  }
  std::string temp = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    report_jar_failure(file, errno_text(errno));
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  const char* data = text.data();
  std::size_t left = text.size();
  while (ok && left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  int error_code = ok ? 0 : errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error_code = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error_code = errno;
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    error_code = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    report_jar_failure(file, errno_text(error_code != 0 ? error_code : EIO));
  }
  return ok;
}

// Session cookies (expiry 0) end with the run, as in a browser.
bool is_session_cookie(std::string_view line) {
  std::size_t field_start = 0;
  for (int field = 0; field < 4; ++field) {
    const auto tab = line.find('\t', field_start);
    if (tab == std::string_view::npos) return true;
    field_start = tab + 1;
  }
  const auto end = line.find('\t', field_start);
  return line.substr(field_start, end - field_start) == "0";
}

std::string read_file(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// ---- shared state ------------------------------------------------------------

namespace {

struct PendingRequest {
  config::AdmittedCall call;
  FetchRequest request;
  UrlHandle url;                 // network requests
  std::optional<DataUrl> data;   // data: requests
};

struct InFlight {
  std::atomic<bool> cancelled{false};
  MultiHandle multi;  // the worker owns it; valid while the entry is listed
};

}  // namespace

struct HttpClient::State {
  const config::PermissionState* permissions = nullptr;
  ClientOptions options;
  std::string ca_bundle;  // system bundle plus the extra file, when one is given
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  std::mutex mutex;
  std::condition_variable idle;
  std::size_t workers = 0;
  // Worker threads by id; a worker puts its id on `finished_workers` when
  // its work is done, and the next start (or the client's end) joins it.
  std::uint64_t next_worker = 0;
  std::map<std::uint64_t, std::thread> worker_threads;
  std::vector<std::uint64_t> finished_workers;
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, PendingRequest> pending;
  std::unordered_map<std::uint64_t, std::shared_ptr<InFlight>> in_flight;
  // Ids grow, so the first entry is the oldest unread body.
  std::map<std::uint64_t, std::string> bodies;

  // Keeps a body for the page to read. The page does not read every body
  // (a probe only looks at the status), so only the newest few are kept and
  // the oldest unread ones are dropped; the caller holds `mutex`.
  void keep_body(std::uint64_t id, std::string body) {
    bodies.emplace(id, std::move(body));
    while (bodies.size() > kMaxUnreadBodies) bodies.erase(bodies.begin());
  }

  std::mutex jar_mutex;
  std::string jar_text;  // what the jar file holds

  ~State() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  std::uint64_t new_id() { return next_id++; }
};

namespace {

using State = HttpClient::State;

void share_lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<State*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
}

void share_unlock_cb(CURL*, curl_lock_data data, void* user) {
  static_cast<State*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
}

// The jar's text as it would be written: the persistent cookies curl holds.
std::optional<std::string> jar_text_of(CURL* easy) {
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return std::nullopt;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const curl_slist* item = cookies; item != nullptr; item = item->next) {
    if (is_session_cookie(item->data)) continue;
    text += item->data;
    text += '\n';
  }
  curl_slist_free_all(cookies);
  return text;
}

void save_cookies(State& state, CURL* easy) {
  if (!state.options.cookie_jar) return;
  // Snapshot and write under one lock, so an older snapshot never overwrites a newer one.
  std::lock_guard lock(state.jar_mutex);
  const auto text = jar_text_of(easy);
  if (!text || *text == state.jar_text) return;
  if (write_private_file(*state.options.cookie_jar, *text)) state.jar_text = *text;
}

void load_cookies(State& state) {
  EasyHandle easy(curl_easy_init());
  if (!easy) return;
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, state.share);
  if (state.options.cookie_jar && fs::exists(*state.options.cookie_jar)) {
    curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, state.options.cookie_jar->c_str());
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "RELOAD");
  }
  std::lock_guard lock(state.jar_mutex);
  state.jar_text = jar_text_of(easy.get()).value_or("");
}

void load_ca_bundle(State& state) {
  if (!state.options.extra_ca_file) return;
  bool ok = false;
  const std::string extra = read_file(*state.options.extra_ca_file, ok);
  if (!ok) {
    std::fprintf(stderr, "http: cannot read the certificate file %s\n", state.options.extra_ca_file->c_str());
    return;
  }
  std::string system_bundle;
  if (EasyHandle probe{curl_easy_init()}) {
    char* default_file = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &default_file) == CURLE_OK && default_file != nullptr) {
      bool read_ok = false;
      system_bundle = read_file(default_file, read_ok);
    }
  }
  state.ca_bundle = system_bundle + "\n" + extra;
}

// Joins the worker threads that have finished their work. Threads are
// joined rather than detached so that nothing of theirs (the TLS library's
// per-thread state among it) outlives the client.
void join_finished_workers(State& state) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(state.mutex);
    for (std::uint64_t id : state.finished_workers) {
      auto found = state.worker_threads.find(id);
      if (found == state.worker_threads.end()) continue;
      done.push_back(std::move(found->second));
      state.worker_threads.erase(found);
    }
    state.finished_workers.clear();
  }
  for (std::thread& thread : done) thread.join();
}

bool spawn_worker(const std::shared_ptr<State>& state, std::function<void()> work) {
  join_finished_workers(*state);
  std::lock_guard lock(state->mutex);
  const std::uint64_t id = state->next_worker++;
  ++state->workers;
  try {
    std::thread thread([state = state.get(), id, work = std::move(work)]() mutable {
      work();
      // The work's captures (transfer handles, the page's pending call) go
      // before the destructor may see the count reach zero.
      work = nullptr;
      {
        std::lock_guard lock(state->mutex);
        --state->workers;
        state->finished_workers.push_back(id);
      }
      state->idle.notify_all();
    });
    state->worker_threads.emplace(id, std::move(thread));
    return true;
  } catch (const std::system_error&) {
    --state->workers;
    return false;
  }
}

// ---- one transfer ------------------------------------------------------------

struct Hop {
  std::size_t cap = 0;
  bool too_large = false;
  std::string body;
  HeaderList headers;
  std::string reason;
  std::optional<std::string> location;
  std::array<char, CURL_ERROR_SIZE> error{};
};

std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t bytes = size * count;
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
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after an interim 1xx one): only the last one counts.
    hop.headers.clear();
    hop.location.reset();
    hop.reason.clear();
    const auto code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      const auto reason_start = line.find(' ', code_start + 1);
      if (reason_start != std::string_view::npos) hop.reason = std::string(trim(line.substr(reason_start + 1)));
    }
    return bytes;
  }
  if (line.empty()) return bytes;
  if ((line.front() == ' ' || line.front() == '\t') && !hop.headers.empty()) {
    // An obsolete folded line continues the previous value.
    hop.headers.back().second += ' ';
    hop.headers.back().second += trim(line);
    return bytes;
  }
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
  return body.has_value() || method == "POST";
}

SlistHandle header_list(const HeaderList& headers, bool with_body) {
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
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

struct Completed {
  long status = 0;
  std::string status_text;
  std::string url;
  HeaderList headers;
  std::string body;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<Completed> perform(State& state, PendingRequest& request, InFlight& flight) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + state.options.time_limit;
  const std::uint32_t max_redirections =
      request.request.max_redirections.value_or(state.options.default_max_redirections);
  std::uint32_t redirections = 0;
  std::string method = request.request.method;
  std::optional<std::string> body = std::move(request.request.body);
  HeaderList headers = std::move(request.request.headers);
  UrlHandle url = std::move(request.url);
  CURLM* multi = flight.multi.get();

  for (;;) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      return Error{"Operation timed out after " + std::to_string(state.options.time_limit.count()) + " milliseconds"};
    }
    EasyHandle easy(curl_easy_init());
    if (!easy) return Error{"cannot start the request"};
    CURL* e = easy.get();
    Hop hop;
    hop.cap = state.options.max_body_bytes;
    const bool with_body = sends_body(method, body);
    const SlistHandle list = header_list(headers, with_body);

    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, state.share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookie engine on, jar in the share
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    if (request.request.connect_timeout_ms) {
      const auto connect = std::min<std::uint64_t>(*request.request.connect_timeout_ms,
                                                   static_cast<std::uint64_t>(remaining.count()));
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect));
    }
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(hop.cap));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.error.data());
    if (!state.ca_bundle.empty()) {
      curl_blob blob{state.ca_bundle.data(), state.ca_bundle.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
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

    if (curl_multi_add_handle(multi, e) != CURLM_OK) return Error{"cannot start the request"};
    std::string multi_error;
    for (;;) {
      if (flight.cancelled) break;
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc == CURLM_OK && running == 0) break;
      if (mc == CURLM_OK) mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        break;
      }
    }
    CURLcode code = CURLE_OK;
    bool done = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
        code = message->data.result;
        done = true;
      }
    }
    curl_multi_remove_handle(multi, e);
    save_cookies(state, e);

    if (flight.cancelled) return Error{std::string(cancelled_text)};
    if (!multi_error.empty()) return Error{multi_error};
    if (!done) return Error{"the transfer ended without an answer"};
    if (code != CURLE_OK) {
      if (hop.too_large || code == CURLE_FILESIZE_EXCEEDED) return Error{body_cap_text(hop.cap)};
      return Error{hop.error[0] != '\0' ? std::string(hop.error.data()) : std::string(curl_easy_strerror(code))};
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);

    if (is_redirect(status) && hop.location && max_redirections > 0) {
      if (redirections >= max_redirections) {
        return Error{"too many redirects (more than " + std::to_string(max_redirections) + ")"};
      }
      ++redirections;
      // Only http(s) locations are considered at all; a data: or any other
      // scheme is never fetched on a server's say-so.
      if (const auto scheme = config::url_scheme(*hop.location); scheme && *scheme != "http" && *scheme != "https") {
        return Error{config::scheme_not_supported_text(*scheme)};
      }
      UrlHandle next(curl_url_dup(url.get()));
      if (!next || hop.location->find('\0') != std::string::npos ||
          curl_url_set(next.get(), CURLUPART_URL, hop.location->c_str(), 0) != CURLUE_OK) {
        return Error{"redirect to an invalid location"};
      }
      const std::string next_text = url_part(next.get(), CURLUPART_URL).value_or("");
      const auto parts = request_url_of(next.get());
      if (!parts) return Error{config::url_not_allowed_text(next_text)};
      if (Status admitted = config::admit_request_url(*state.permissions, request.call, next_text, *parts);
          !admitted) {
        return Error{admitted.error()};
      }
      if (((status == 301 || status == 302) && method == "POST") || (status == 303 && method != "HEAD")) {
        method = "GET";
        body.reset();
        remove_headers(headers, {"content-type", "content-length", "content-encoding", "content-language",
                                 "content-location"});
      }
      if (origin_of(next.get()) != origin_of(url.get())) {
        // Credentials meant for one origin never travel to another.
        remove_headers(headers, {"authorization", "proxy-authorization", "cookie"});
      }
      url = std::move(next);
      continue;
    }

    Completed completed;
    completed.status = status;
    completed.status_text = hop.reason.empty() ? std::string(canonical_reason(status)) : hop.reason;
    completed.url = url_without_fragment(url.get());
    completed.headers = std::move(hop.headers);
    completed.body = std::move(hop.body);
    return completed;
  }
}

}  // namespace

// ---- public interface ----------------------------------------------------------

std::optional<fs::path> cookie_jar_path(std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home != '\0' && fs::path(data_home).is_absolute()) {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    base = fs::path(home) / ".local" / "share";
  }
  return base / std::string(identifier) / ".cookies";
}

std::optional<fs::path> extra_ca_file_from_environment() {
#ifdef QVL_TEST_HOOKS
  if (const char* file = std::getenv("QVL_EXTRA_CA_FILE"); file != nullptr && *file != '\0') return fs::path(file);
#endif
  return std::nullopt;
}

HttpClient::HttpClient(const config::PermissionState& permissions, ClientOptions options)
    : state_(std::make_shared<State>()) {
  ensure_curl_initialised();
  state_->permissions = &permissions;
  state_->options = std::move(options);
  state_->share = curl_share_init();
  if (state_->share != nullptr) {
    curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, share_lock_cb);
    curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, share_unlock_cb);
    curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  load_ca_bundle(*state_);
  load_cookies(*state_);
}

HttpClient::~HttpClient() {
  std::unique_lock lock(state_->mutex);
  for (auto& [id, flight] : state_->in_flight) {
    flight->cancelled = true;
    curl_multi_wakeup(flight->multi.get());
  }
  state_->idle.wait(lock, [this] { return state_->workers == 0; });
  lock.unlock();
  join_finished_workers(*state_);
}

Result<std::uint64_t> HttpClient::fetch(const config::AdmittedCall& call, FetchRequest request) {
  PendingRequest pending;
  const std::string& text = request.url;
  if (config::url_scheme(text) == "data") {
    auto decoded = decode_data_url(text);
    if (!decoded) return Error{decoded.error()};
    pending.data = std::move(decoded).value();
  } else {
    if (Status admitted = config::admit_request_url(*state_->permissions, call, text); !admitted) {
      return Error{admitted.error()};
    }
    // The text check refuses NUL, so c_str() hands curl the whole text.
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
      return Error{config::url_not_allowed_text(text)};
    }
    const auto parts = request_url_of(url.get());
    if (!parts) return Error{config::url_not_allowed_text(text)};
    if (Status admitted = config::admit_request_url(*state_->permissions, call, text, *parts); !admitted) {
      return Error{admitted.error()};
    }
    pending.url = std::move(url);
  }
  if (!is_token(request.method)) return Error{"invalid HTTP method"};
  if ((request.method == "GET" || request.method == "HEAD") && request.body) {
    return Error{"a " + request.method + " request cannot have a body"};
  }
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return Error{"invalid HTTP header name"};
    if (!is_safe_header_value(value)) return Error{"invalid value for HTTP header " + name};
  }
  pending.call = call;
  pending.request = std::move(request);
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->new_id();
  state_->pending.emplace(id, std::move(pending));
  return id;
}

Status HttpClient::send(std::uint64_t request_id, SendDone done) {
  std::unique_lock lock(state_->mutex);
  const auto found = state_->pending.find(request_id);
  if (found == state_->pending.end()) return Error{"unknown request id " + std::to_string(request_id)};
  auto request = std::make_shared<PendingRequest>(std::move(found->second));
  state_->pending.erase(found);

  if (request->data) {
    FetchResponse response;
    response.status = 200;
    response.status_text = "OK";
    response.url = request->request.url;
    response.headers = {{"content-type", request->data->mime_type}};
    response.body_id = state_->new_id();
    state_->keep_body(response.body_id, std::move(request->data->body));
    lock.unlock();
    done(std::move(response));
    return success();
  }

  auto flight = std::make_shared<InFlight>();
  flight->multi.reset(curl_multi_init());
  if (!flight->multi) return Error{"cannot start the request"};
  state_->in_flight.emplace(request_id, flight);
  lock.unlock();

  const bool started = spawn_worker(state_, [state = state_.get(), request, flight, request_id, done] {
    Result<Completed> result = perform(*state, *request, *flight);
    std::unique_lock lock(state->mutex);
    state->in_flight.erase(request_id);
    if (!result) {
      lock.unlock();
      done(Error{result.error()});
      return;
    }
    Completed completed = std::move(result).value();
    FetchResponse response;
    response.status = completed.status;
    response.status_text = std::move(completed.status_text);
    response.url = std::move(completed.url);
    response.headers = std::move(completed.headers);
    response.body_id = state->new_id();
    state->keep_body(response.body_id, std::move(completed.body));
    lock.unlock();
    done(std::move(response));
  });
  if (!started) {
    lock.lock();
    state_->in_flight.erase(request_id);
    return Error{"cannot start the request"};
  }
  return success();
}

Result<std::string> HttpClient::take_body(std::uint64_t body_id) {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->bodies.find(body_id);
  if (found == state_->bodies.end()) return Error{"unknown response body id " + std::to_string(body_id)};
  std::string body = std::move(found->second);
  state_->bodies.erase(found);
  return body;
}

Status HttpClient::cancel(std::uint64_t request_id) {
  std::lock_guard lock(state_->mutex);
  if (state_->pending.erase(request_id) > 0) return success();
  const auto found = state_->in_flight.find(request_id);
  if (found == state_->in_flight.end()) return Error{"unknown request id " + std::to_string(request_id)};
  found->second->cancelled = true;
  curl_multi_wakeup(found->second->multi.get());
  return success();
}

Status HttpClient::cancel_body(std::uint64_t body_id) {
  std::lock_guard lock(state_->mutex);
  if (state_->bodies.erase(body_id) == 0) return Error{"unknown response body id " + std::to_string(body_id)};
  return success();
}

bool HttpClient::run_in_background(std::function<void()> work) { return spawn_worker(state_, std::move(work)); }

// ---- base64 and data: URLs -----------------------------------------------------

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (!is_ascii_space(c)) digits += c;
  }
  if (digits.size() % 4 == 0) {
    for (int i = 0; i < 2 && !digits.empty() && digits.back() == '='; ++i) digits.pop_back();
  }
  if (digits.size() % 4 == 1) return std::nullopt;
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    const int value = value_of(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

Result<DataUrl> decode_data_url(std::string_view url) {
  const Error invalid{"invalid data: URL"};
  if (url.size() < 5 || !equals_ignoring_case(url.substr(0, 5), "data:")) return invalid;
  std::string_view rest = url.substr(5);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return invalid;
  std::string mime(trim(rest.substr(0, comma)));
  const std::string_view encoded = rest.substr(comma + 1);

  std::string body;
  body.reserve(encoded.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 && hex(encoded[i + 2]) >= 0) {
      body += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
      i += 2;
    } else {
      body += encoded[i];
    }
  }

  // ";base64" at the end of the type, spaces around ";" allowed.
  if (const auto semicolon = mime.rfind(';'); semicolon != std::string::npos &&
                                              equals_ignoring_case(trim(std::string_view(mime).substr(semicolon + 1)), "base64")) {
    auto decoded = base64_decode(body);
    if (!decoded) return invalid;
    body = std::move(*decoded);
    mime = std::string(trim(std::string_view(mime).substr(0, semicolon)));
  }
  if (mime.starts_with(';')) mime = "text/plain" + mime;
  if (mime.empty()) mime = "text/plain;charset=US-ASCII";
  return DataUrl{std::move(mime), std::move(body)};
}

}  // namespace qvl::shell::http
