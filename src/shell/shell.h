#pragma once
// The window shell as the host sees it: an application builder that takes the
// platform facilities, one command handler and a setup hook, and a run
// operation that owns the event loop. Nothing here names a toolkit type; the
// GTK/WebKitGTK implementation lives in shell/gtk/, and another platform's
// implementation would sit beside it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace qvl::config {
struct AppContext;
struct AdmittedCall;
}

namespace qvl::shell {

using Json = nlohmann::json;

// Handle of the running application, taken from the web view that made a call.
// Safe to use from any thread and to keep after the call was answered.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the named event with a JSON payload to every web view of the
  // application. Delivery is posted to the event loop; events emitted from
  // one thread reach the page in the order they were emitted.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  // One event per text, in order, each with the text (valid UTF-8) as its
  // string payload: what emit() does with a JSON string, without building
  // one per text. The texts are consumed.
  virtual Status emit_strings(std::string_view event, std::vector<std::string> texts) {
    for (std::string& text : texts) {
      if (Status sent = emit(event, Json(std::move(text))); !sent) return sent;
    }
    return success();
  }
};

// The far end of one page call. Implementations post the answer to the event
// loop, so it may be given from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string error) = 0;
};

// One call of the page: a command name, the argument object, the calling web
// view's application handle and a reply that is given exactly once.
class Invocation {
 public:
  Invocation(std::string command, Json args, std::shared_ptr<AppHandle> app,
             std::string window_label, std::unique_ptr<Responder> responder);
  Invocation(Invocation&&) noexcept = default;
  // Assigning over a call would drop its answer, so only moves construct.
  Invocation& operator=(Invocation&&) = delete;
  ~Invocation();

  const std::string& command() const { return command_; }
  const Json& args() const { return args_; }
  const std::string& window_label() const { return window_label_; }
  const std::shared_ptr<AppHandle>& app() const { return app_; }

  void resolve(Json value);
  void reject(std::string error);
  bool answered() const { return responder_ == nullptr; }

 private:
  std::string command_;
  Json args_;
  std::shared_ptr<AppHandle> app_;
  std::string window_label_;
  std::unique_ptr<Responder> responder_;
};

// The command handler sees every call that is not a platform command. It
// returns true when it took the call (and answers it, possibly later, after
// moving the invocation away), false when the name is unknown: the bridge
// then answers with its not-found text.
using CommandHandler = std::function<bool(Invocation& invocation)>;

// A window with its one web view, as the setup hook finds it.
class WebviewWindow {
 public:
  virtual ~WebviewWindow() = default;
  virtual const std::string& label() const = 0;
  // Posted to the event loop; an error only means the request could not be posted.
  virtual Status set_decorations(bool decorated) = 0;
};

// The application while it starts: the windows of the configuration exist.
class App {
 public:
  virtual ~App() = default;
  // The web-view window with this label, or null.
  virtual WebviewWindow* get_webview_window(std::string_view label) = 0;
};

using SetupHook = std::function<Status(App& app)>;

// A platform facility (child processes with the URL opener, HTTP client,
// native dialogs). Its commands reach it as "plugin:<name>|<command>" after
// the permission check.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once when the application is built, before any command arrives.
  virtual void init(const config::AppContext& context) { (void)context; }
  // Takes a call of one of this plugin's commands, admitted by the permission
  // check (`call` names the command and carries the admitting grants); false
  // when the plugin has no such command (the bridge then answers with its
  // not-found text). The invocation may be moved away and answered later.
  virtual bool handle(const config::AdmittedCall& call, Invocation& invocation) = 0;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // Builds the application from the context, creates its windows, calls the
  // setup hook and runs the event loop. When the loop ends the process ends
  // with the loop's exit code; the function only returns when the
  // application could not be built or started.
  Error run(config::AppContext context);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The shell's default builder (step 1 of start-up).
Builder default_builder();

}  // namespace qvl::shell
