// The "http" plugin: the page's fetch over HttpClient. Arguments and answers
// keep the shape the page's bridge sends and expects; bodies travel as base64.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/app_context.h"
#include "config/permission_state.h"
#include "shell/common/http_client.h"
#include "shell/common/http_cookie_jar.h"
#include "shell/common/http_data_url.h"
#include "shell/plugins.h"

namespace qvl::shell::plugins {
namespace {

using http::FetchRequest;
using http::FetchResponse;
using http::HttpClient;

Error invalid_argument(std::string_view name, std::string_view expected) {
  return Error{"invalid argument `" + std::string(name) + "`: expected " + std::string(expected)};
}

// Accepts non-negative integers whether the value is stored as signed or unsigned; negative
// numbers and floats are refused here.
bool is_count(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The same "rid" key carries a request id for send and cancel, and a body id for read_body and
// cancel_body.
Result<std::uint64_t> id_argument(const Json& args) {
  const auto found = args.find("rid");
  if (found == args.end() || !is_count(*found)) return invalid_argument("rid", "a request id");
  return found->get<std::uint64_t>();
}

// Absent and null both mean none, leaving the client's default in force.
Result<std::optional<std::uint64_t>> optional_count(const Json& config, const char* key) {
  const auto found = config.find(key);
  if (found == config.end() || found->is_null()) return std::optional<std::uint64_t>();
  if (is_count(*found)) return std::optional<std::uint64_t>(found->get<std::uint64_t>());
  // A non-negative float is cut toward zero, so 1500.7 gives 1500; the upper bound keeps the value
  // below 2^64 so the cast stays in range.
  if (found->is_number_float() && found->get<double>() >= 0 && found->get<double>() < 1.8e19) {
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(found->get<double>()));
  }
  return invalid_argument(std::string("clientConfig.") + key, "a non-negative number or null");
}

// Checks only the shape of each field of clientConfig; whether the URL may be fetched is decided
// later by HttpClient::fetch.
Result<FetchRequest> fetch_request(const Json& args) {
  const auto config = args.find("clientConfig");
  if (config == args.end() || !config->is_object()) return invalid_argument("clientConfig", "an object");
  FetchRequest request;

  // A missing or null method keeps the default GET.
  if (const auto method = config->find("method"); method != config->end() && !method->is_null()) {
    if (!method->is_string()) return invalid_argument("clientConfig.method", "a text");
    request.method = method->get<std::string>();
  }
  const auto url = config->find("url");
  if (url == config->end() || !url->is_string()) return invalid_argument("clientConfig.url", "a text");
  request.url = url->get<std::string>();

  if (const auto headers = config->find("headers"); headers != config->end() && !headers->is_null()) {
    if (!headers->is_array()) return invalid_argument("clientConfig.headers", "a list of [name, value] pairs");
    for (const Json& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return invalid_argument("clientConfig.headers", "a list of [name, value] pairs");
      }
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }

  // The body arrives as base64; text that does not decode is an argument error, not an empty body.
  if (const auto data = config->find("data"); data != config->end() && !data->is_null()) {
    if (!data->is_string()) return invalid_argument("clientConfig.data", "base64 text or null");
    auto bytes = http::base64_decode(data->get_ref<const std::string&>());
    if (!bytes) return invalid_argument("clientConfig.data", "base64 text or null");
    request.body = std::move(*bytes);
  }

  auto connect_timeout = optional_count(*config, "connectTimeout");
  if (!connect_timeout) return Error{connect_timeout.error()};
  request.connect_timeout_ms = connect_timeout.value();
  auto max_redirections = optional_count(*config, "maxRedirections");
  if (!max_redirections) return Error{max_redirections.error()};
  // Counts above UINT32_MAX are clamped rather than wrapped, and 0 stays 0 so the redirect answer
  // itself comes back.
  if (const auto count = max_redirections.value()) {
    request.max_redirections = static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, UINT32_MAX));
  }
  return request;
}

Json response_json(const FetchResponse& response) {
  Json headers = Json::array();
  // Headers go out as [name, value] pairs in arrival order, so repeated names stay separate.
  for (const auto& [name, value] : response.headers) headers.push_back(Json::array({name, value}));
  // The body id goes out as "rid", the key the page hands back to fetch_read_body and
  // fetch_cancel_body.
  return Json{{"status", response.status},
              {"statusText", response.status_text},
              {"url", response.url},
              {"headers", std::move(headers)},
              {"rid", response.body_id}};
}

void answer(Invocation& invocation, const Status& status) {
  if (status) {
    invocation.resolve(nullptr);
  } else {
    invocation.reject(status.error());
  }
}

class HttpPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "http"; }

  // Without a data folder the client still starts, keeping cookies for this run only.
  void init(const config::AppContext& context) override {
    http::ClientOptions options;
    options.cookie_jar = http::cookie_jar_path(context.config.identifier);
    if (!options.cookie_jar) {
      std::fprintf(stderr, "http: no data folder for the cookie jar; cookies last for this run only\n");
    }
    options.extra_ca_file = http::extra_ca_file_from_environment();
    client_ = std::make_unique<HttpClient>(context.permissions, std::move(options));
  }

  bool handle(const config::AdmittedCall& call, Invocation& invocation) override {
    const std::string& command = call.command;
    // Other commands return false so the call is left for another plugin.
    if (command != "fetch" && command != "fetch_send" && command != "fetch_read_body" &&
        command != "fetch_cancel" && command != "fetch_cancel_body") {
      return false;
    }
    // Before init there is no client; the call is still answered so the page is not left waiting.
    if (!client_) {
      invocation.reject("the HTTP client is not initialised");
      return true;
    }
    const Json& args = invocation.args();

    if (command == "fetch") {
      auto request = fetch_request(args);
      if (!request) {
        invocation.reject(request.error());
        return true;
      }
      auto id = client_->fetch(call, std::move(request).value());
      if (id) {
        invocation.resolve(id.value());
      } else {
        invocation.reject(id.error());
      }
      return true;
    }

    const auto id = id_argument(args);
    if (!id) {
      invocation.reject(id.error());
      return true;
    }

    if (command == "fetch_send") {
      // The invocation moves into shared ownership because the answer comes later from a worker
      // thread and std::function needs a copyable callable; `invocation` must not be used after
      // this move.
      auto pending = std::make_shared<Invocation>(std::move(invocation));
      const Status started = client_->send(id.value(), [pending](Result<FetchResponse> result) {
        if (result) {
          pending->resolve(response_json(result.value()));
        } else {
          pending->reject(result.error());
        }
      });
      // When send fails nothing was started and the callback never runs, so this rejection is the
      // only answer.
      if (!started) pending->reject(started.error());
    } else if (command == "fetch_read_body") {
      // Answered when the body has arrived, on the transfer's worker, which
      // also does the encoding.
      auto pending = std::make_shared<Invocation>(std::move(invocation));
      const Status reading = client_->read_body(id.value(), [pending](Result<std::string> body) {
        if (body) {
          pending->resolve(Json{{"data", http::base64_encode(body.value())}});
        } else {
          pending->reject(body.error());
        }
      });
      // As with send, a refused read never runs the callback, so the page is answered here.
      if (!reading) pending->reject(reading.error());
    } else if (command == "fetch_cancel") {
      // Cancels answer at once, with null or the client's error.
      answer(invocation, client_->cancel(id.value()));
    } else {
      answer(invocation, client_->cancel_body(id.value()));
    }
    return true;
  }

 private:
  std::unique_ptr<HttpClient> client_;
};

}  // namespace

std::unique_ptr<Plugin> http() { return std::make_unique<HttpPlugin>(); }

}  // namespace qvl::shell::plugins
