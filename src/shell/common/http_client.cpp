#include "shell/common/http_client.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "shell/common/http_cookie_jar.h"
#include "shell/common/http_curl.h"
#include "shell/common/http_data_url.h"
#include "shell/common/http_transfer.h"
#include "shell/common/http_url.h"

namespace qvl::shell::http {
namespace {

namespace fs = std::filesystem;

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

std::string read_file(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system's certificates plus the extra file, or empty for the system's alone.
std::string load_ca_bundle(const std::optional<fs::path>& extra_file) {
  if (!extra_file) return {};
  bool ok = false;
  const std::string extra = read_file(*extra_file, ok);
  if (!ok) {
    std::fprintf(stderr, "http: cannot read the certificate file %s\n", extra_file->c_str());
    return {};
  }
  std::string system_bundle;
  if (EasyHandle probe{curl_easy_init()}) {
    char* default_file = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &default_file) == CURLE_OK && default_file != nullptr) {
      bool read_ok = false;
      system_bundle = read_file(default_file, read_ok);
    }
  }
  return system_bundle + "\n" + extra;
}

struct PendingRequest {
  config::AdmittedCall call;
  FetchRequest request;
  UrlHandle url;                 // network requests
  std::optional<DataUrl> data;   // data: requests
};

// A transfer under way. The worker owns the multi handle's use; others only
// set `cancelled` and wake it.
struct InFlight {
  std::atomic<bool> cancelled{false};
  MultiHandle multi;

  void stop() {
    cancelled = true;
    curl_multi_wakeup(multi.get());
  }
};

// A response body from the moment its head was handed on until the page has
// it or drops it.
struct Body {
  std::shared_ptr<InFlight> flight;              // while still arriving
  std::optional<Result<std::string>> outcome;    // once arrived or failed
  HttpClient::BodyDone reader;                   // set while the page waits for it
};

}  // namespace

struct HttpClient::State {
  const config::PermissionState* permissions = nullptr;
  ClientOptions options;
  std::string ca_bundle;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::unique_ptr<CookieJar> jar;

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
  // By request id, until the transfer has ended (body included).
  std::unordered_map<std::uint64_t, std::shared_ptr<InFlight>> in_flight;
  // Ids grow, so the first entries are the oldest.
  std::map<std::uint64_t, Body> bodies;

  ~State() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  std::uint64_t new_id() { return next_id++; }

  // Keeps a body for the page to read. The page does not read every body (a
  // probe only looks at the status), so only the newest few unread ones are
  // kept: the oldest beyond the bound are dropped and their transfers
  // stopped. Bodies the page is waiting for do not count. The caller holds `mutex`.
  void keep_body(std::uint64_t id, Body body) {
    bodies.emplace(id, std::move(body));
    std::size_t unread = 0;
    for (const auto& [body_id, entry] : bodies) unread += entry.reader ? 0 : 1;
    for (auto it = bodies.begin(); unread > options.max_unread_bodies && it != bodies.end();) {
      if (it->second.reader) {
        ++it;
        continue;
      }
      if (it->second.flight) it->second.flight->stop();
      it = bodies.erase(it);
      --unread;
    }
  }
};

namespace {

using State = HttpClient::State;

void share_lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<State*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
}

void share_unlock_cb(CURL*, curl_lock_data data, void* user) {
  static_cast<State*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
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

// Runs `work` on a worker thread the client's end waits for; false when no
// thread could be started. The caller must not hold `state.mutex`.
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

// Hands a body that is already in to its reader off the calling thread (the
// page's reads come in on the event loop, and handing over a body up to the
// cap is work for a worker).
void deliver(const std::shared_ptr<State>& state, HttpClient::BodyDone reader, Result<std::string> outcome) {
  auto shared_reader = std::make_shared<HttpClient::BodyDone>(std::move(reader));
  auto shared_outcome = std::make_shared<Result<std::string>>(std::move(outcome));
  if (!spawn_worker(state, [shared_reader, shared_outcome] { (*shared_reader)(std::move(*shared_outcome)); })) {
    (*shared_reader)(std::move(*shared_outcome));
  }
}

}  // namespace

// ---- public interface ----------------------------------------------------------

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
  state_->ca_bundle = load_ca_bundle(state_->options.extra_ca_file);
  state_->jar = std::make_unique<CookieJar>(state_->options.cookie_jar);
  state_->jar->load(state_->share);
}

HttpClient::~HttpClient() {
  std::unique_lock lock(state_->mutex);
  for (auto& [id, flight] : state_->in_flight) flight->stop();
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
    auto url = admit_url(*state_->permissions, call, text);
    if (!url) return Error{url.error()};
    pending.url = std::move(url).value();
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
    state_->keep_body(response.body_id, Body{nullptr, Result<std::string>(std::move(request->data->body)), nullptr});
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
    const TransferContext context{*state->permissions,     state->share,
                                  state->ca_bundle,        *state->jar,
                                  state->options.max_body_bytes, state->options.time_limit,
                                  state->options.default_max_redirections};
    TransferRequest transfer{request->call, std::move(request->request), std::move(request->url)};
    std::optional<std::uint64_t> body_id;
    Result<std::string> body = perform_transfer(context, transfer, flight->multi.get(), flight->cancelled,
                                                [&](ResponseHead head) {
      FetchResponse response;
      response.status = head.status;
      response.status_text = std::move(head.status_text);
      response.url = std::move(head.url);
      response.headers = std::move(head.headers);
      {
        std::lock_guard lock(state->mutex);
        body_id = response.body_id = state->new_id();
        state->keep_body(*body_id, Body{flight, std::nullopt, nullptr});
      }
      done(std::move(response));
    });

    std::unique_lock lock(state->mutex);
    state->in_flight.erase(request_id);
    if (!body_id) {
      lock.unlock();
      done(Error{body.error()});
      return;
    }
    const auto entry = state->bodies.find(*body_id);
    if (entry == state->bodies.end()) return;  // dropped by the page or by the bound
    if (entry->second.reader) {
      BodyDone reader = std::move(entry->second.reader);
      state->bodies.erase(entry);
      lock.unlock();
      reader(std::move(body));  // already on a worker
      return;
    }
    entry->second.flight.reset();
    entry->second.outcome = std::move(body);
  });
  if (!started) {
    lock.lock();
    state_->in_flight.erase(request_id);
    return Error{"cannot start the request"};
  }
  return success();
}

Status HttpClient::read_body(std::uint64_t body_id, BodyDone done) {
  std::unique_lock lock(state_->mutex);
  const auto found = state_->bodies.find(body_id);
  if (found == state_->bodies.end() || found->second.reader) {
    return Error{"unknown response body id " + std::to_string(body_id)};
  }
  if (!found->second.outcome) {
    // Still arriving: the transfer's worker hands it over when it ends.
    found->second.reader = std::move(done);
    return success();
  }
  Result<std::string> outcome = std::move(*found->second.outcome);
  state_->bodies.erase(found);
  lock.unlock();
  deliver(state_, std::move(done), std::move(outcome));
  return success();
}

Status HttpClient::cancel(std::uint64_t request_id) {
  std::lock_guard lock(state_->mutex);
  if (state_->pending.erase(request_id) > 0) return success();
  const auto found = state_->in_flight.find(request_id);
  if (found == state_->in_flight.end()) return Error{"unknown request id " + std::to_string(request_id)};
  found->second->stop();
  return success();
}

Status HttpClient::cancel_body(std::uint64_t body_id) {
  std::unique_lock lock(state_->mutex);
  const auto found = state_->bodies.find(body_id);
  if (found == state_->bodies.end()) return Error{"unknown response body id " + std::to_string(body_id)};
  Body body = std::move(found->second);
  state_->bodies.erase(found);
  if (body.flight) body.flight->stop();
  lock.unlock();
  if (body.reader) deliver(state_, std::move(body.reader), Error{std::string(cancelled_text)});
  return success();
}

}  // namespace qvl::shell::http
