// Page calls through the bridge's neutral half: any bytes as a bridge
// message, and any JSON as the arguments of each of the host's own commands
// and of the HTTP plugin's commands, routed through the permission check to
// the real dispatcher and the real HTTP plugin.
//
// Property: every call is answered exactly once, within a time limit, with a
// value of the command's own kind or with one of the bridge's texts (refused,
// not found, argument error) or a text the command itself gives for a failure;
// never a crash, a hang, an abort or the "ended without an answer" fallback,
// and never the "command ... failed" text of a body that threw.
//
// Input: a first byte '{' makes the whole input a bridge message (the secret
// is "T"); any other first byte picks a command and the rest is its argument
// JSON (inputs that are not JSON are skipped). No sidecar stands beside this
// program, so the sidecar commands fail at their start; the HTTP allow-list
// names 127.0.0.1 port 1, where nothing listens; an update path is placed
// under a folder that does not exist, so no program is ever started.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "config/permission_state.h"
#include "lib/dispatcher.h"
#include "lib/utf8.h"
#include "shell/common/bridge_call.h"
#include "shell/plugins.h"

namespace {

using qvl::shell::Json;

constexpr std::string_view kToken = "T";
constexpr std::string_view kNoFolder = "/nonexistent-qvl-fuzz-folder/";

std::atomic<std::uint64_t> g_calls{0};
std::atomic<std::uint64_t> g_answers{0};

struct Answer {
  std::mutex mutex;
  std::condition_variable ready;
  int count = 0;
  std::optional<Json> value;
  std::optional<std::string> error;
};

class FuzzResponder : public qvl::shell::Responder {
 public:
  explicit FuzzResponder(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void resolve(Json value) override { record([&] { answer_->value = std::move(value); }); }
  void reject(std::string error) override { record([&] { answer_->error = std::move(error); }); }

 private:
  template <class F>
  void record(F f) {
    ++g_answers;
    std::lock_guard lock(answer_->mutex);
    f();
    ++answer_->count;
    answer_->ready.notify_all();
  }
  std::shared_ptr<Answer> answer_;
};

// Events go nowhere; the sidecar commands never get as far as emitting here.
class NoPage : public qvl::shell::AppHandle {
 public:
  qvl::Status emit(std::string_view, const Json&) override { return qvl::success(); }
};

struct Host {
  qvl::config::AppContext context;
  std::vector<std::unique_ptr<qvl::shell::Plugin>> plugins;
  qvl::shell::CommandHandler handler = [](qvl::shell::Invocation& invocation) {
    return qvl::dispatch_command(invocation);
  };
  std::shared_ptr<qvl::shell::AppHandle> app = std::make_shared<NoPage>();
};

Host& host() {
  static Host* h = [] {
    // The parts of the context the dispatcher and the HTTP plugin read.
    qvl::config::AppContext context{
        .config = {.identifier = "org.quorvalen.launcher.fuzz"},
        .permissions = qvl::config::build_permission_state("https://127.0.0.1:1/api/v1/", "https://127.0.0.1:1/"),
        .assets = qvl::assets::EmbeddedAssets(qvl::assets::AssetTable{}, {}, {}),
    };
    auto* made = new Host{std::move(context)};
    made->plugins.push_back(qvl::shell::plugins::http());
    for (auto& plugin : made->plugins) plugin->init(made->context);
    return made;
  }();
  return *h;
}

[[noreturn]] void fail(const char* what, const std::string& command, const Answer& answer) {
  std::fprintf(stderr, "property violated: %s\ncommand: %s\nanswer: %s\n", what, command.c_str(),
               answer.value ? answer.value->dump(-1, ' ', false, Json::error_handler_t::replace).c_str()
                            : answer.error ? answer.error->c_str()
                                           : "(none)");
  std::abort();
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

bool is_os_error(const std::string& text) { return text.find(" (os error ") != std::string::npos; }

// The command's own failure texts and success kinds.
bool answer_fits(const std::string& command, const Json& args, const Answer& a) {
  if (a.error) {
    const std::string& e = *a.error;
    if (e == qvl::config::not_allowed_text(command) || e == qvl::config::not_found_text(command)) return true;
    if (starts_with(e, "invalid args `") && e.find("` for command `" + command + "`: ") != std::string::npos) return true;
    // Arguments of a shape a plugin's reader refuses.
    if (starts_with(e, "invalid args for command " + command + ": ")) return true;
    if (command == "apply_launcher_update") {
      return e == "Update file not found: " + args.value("updatePath", std::string()) ||
             starts_with(e, "Failed to launch updated launcher: ");
    }
    if (command == "get_enabled_mods") return is_os_error(e);
    if (command == "launch_game" || command == "toggle_optional_mod" || command == "check_launcher_update" ||
        command == "download_launcher_update") {
      return is_os_error(e) || e == "current executable path has no parent";
    }
    // A body that threw is a fault, whatever the plugin.
    if (starts_with(e, "command " + command + " failed: ")) return false;
    if (starts_with(command, "plugin:http|")) return !e.empty();
    return false;
  }
  const Json& v = *a.value;
  if (command == "greet") return v == Json("Добро пожаловать, " + args.at("name").get<std::string>() + "!");
  if (command == "get_system_ram") return v.is_number_unsigned() && v.get<std::uint64_t>() > 0;
  if (command == "get_enabled_mods") {
    if (!v.is_array()) return false;
    for (const Json& name : v) {
      if (!name.is_string()) return false;
    }
    return true;
  }
  if (command == "launch_game") return v == Json("Sidecar started");
  if (command == "toggle_optional_mod") return v == Json("Sidecar toggle mod started");
  if (command == "plugin:http|fetch") return v.is_number_unsigned();
  if (command == "plugin:http|fetch_send") return v.is_object() && v.contains("status") && v.contains("rid");
  if (command == "plugin:http|fetch_read_body") return v.is_object() && v.contains("data") && v["data"].is_string();
  if (command == "plugin:http|fetch_cancel" || command == "plugin:http|fetch_cancel_body") return v.is_null();
  return false;
}

std::shared_ptr<Answer> call(std::string command, Json args) {
  Host& h = host();
  auto answer = std::make_shared<Answer>();
  ++g_calls;
  {
    qvl::shell::Invocation invocation(command, args, h.app, "main", std::make_unique<FuzzResponder>(answer));
    qvl::shell::route_call(h.context.permissions, h.plugins, h.handler, invocation);
  }
  std::unique_lock lock(answer->mutex);
  if (!answer->ready.wait_for(lock, std::chrono::seconds(30), [&] { return answer->count > 0; })) {
    fail("no answer within 30 s", command, *answer);
  }
  if (answer->count != 1) fail("answered more than once", command, *answer);
  if (answer->error && starts_with(*answer->error, "command " + command + " ended without an answer")) {
    fail("the call was dropped unanswered", command, *answer);
  }
  if (!answer_fits(command, args, *answer)) fail("an answer of the wrong kind or text", command, *answer);
  return answer;
}

void run(std::string command, Json args) {
  // Never start a program: an update path names nothing that exists.
  if (command == "apply_launcher_update" && args.is_object()) {
    if (auto path = args.find("updatePath"); path != args.end() && path->is_string()) {
      *path = std::string(kNoFolder) + path->get<std::string>();
    }
  }
  auto answer = call(command, args);
  // Requests the page opened but never sent are dropped again, as the page
  // would, so a long run does not pile them up.
  if (command == "plugin:http|fetch" && answer->value && answer->value->is_number_unsigned()) {
    call("plugin:http|fetch_cancel", Json{{"rid", *answer->value}});
  }
}

constexpr const char* kCommands[] = {
    "greet", "get_system_ram", "get_enabled_mods", "apply_launcher_update", "launch_game",
    "toggle_optional_mod", "check_launcher_update", "download_launcher_update", "plugin:http|fetch",
    "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
    "plugin:http|fetch_cancel_body", "plugin:shell|execute", "Greet"};

int thread_count() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) std::abort();
  char line[256];
  int threads = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Threads:", 8) == 0) threads = std::atoi(line + 8);
  }
  std::fclose(status);
  return threads;
}

int g_threads_at_rest = 0;

// A call's threads (its task, a sidecar start's runner threads, HTTP
// workers) end soon after its answer; the next input starts once they have,
// so each input is judged alone and a thread that never ends shows.
void wait_for_threads_to_end() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (thread_count() > g_threads_at_rest) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "property violated: a call's threads outlived it by 30 s\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The HTTP plugin's cookie jar goes to a folder of this run.
  char folder[] = "/tmp/qvl-fuzz-bridge-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  ::setenv("XDG_DATA_HOME", folder, 1);
  host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Counted at the first input: libFuzzer's own threads have started by then.
  if (g_threads_at_rest == 0) g_threads_at_rest = thread_count();
  if (g_answers.load() != g_calls.load()) {
    std::fprintf(stderr, "property violated: a call was answered twice or not at all\n");
    std::abort();
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.front() == '{') {
    auto page_call = qvl::shell::read_page_call(bytes, kToken, true);
    if (!page_call) {
      const std::string& e = page_call.error();
      if (!starts_with(e, "Command ") || !e.ends_with(" not allowed by ACL")) {
        std::fprintf(stderr, "property violated: a message refused with another text: %s\n", e.c_str());
        std::abort();
      }
      return 0;
    }
    run(std::move(page_call.value().command), std::move(page_call.value().args));
    wait_for_threads_to_end();
    return 0;
  }
  const std::string command = kCommands[static_cast<std::uint8_t>(bytes.front()) % std::size(kCommands)];
  const std::string_view text = bytes.substr(1);
  Json args = Json::parse(text.begin(), text.end(), nullptr, false);
  if (args.is_discarded()) return 0;
  run(command, std::move(args));
  wait_for_threads_to_end();
  return 0;
}
