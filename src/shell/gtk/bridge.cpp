// The command bridge: page calls arrive as script messages with a reply;
// answers and events produced on other threads are posted to the main loop,
// where every WebKit call happens.
#include <jsc/jsc.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "lib/install_folder.h"
#include "shell/common/bridge_call.h"
#include "shell/gtk/gtk_shell.h"

namespace qvl::shell::gtk {

extern const std::string_view kBridgeScript;

namespace {

constexpr const char* kHandlerName = "qvl";

// The answer to one page call. It may be given on any thread; the WebKit
// objects are only touched on the main loop. An answer reaches the page after
// every event that was emitted before it, so a command that emits progress
// and then answers is seen in that order.
//
// The answer travels as the text of the reply's error message, which the
// page's bridge reads back (bridge_script.js), not as a script value. A reply
// value must come from the script context WebKit currently keeps for these
// messages: values of a context of our own ended the launcher within seconds
// of steady traffic (a trap in the engine's allocator, "pas panic:
// deallocation did fail"). Holding on to the call's own context is no safe
// stand-in: some seconds on, WebKit moves newer calls to a fresh context even
// while the old one is held, so an answer that takes longer (a download, a
// slow server) would be made in a context WebKit no longer uses. Text needs
// no script context at all.
class ScriptReply final : public Responder {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, EventQueue& events)
      : reply_(webkit_script_message_reply_ref(reply)), events_(events) {}
  ~ScriptReply() override {
    if (reply_ != nullptr) post(std::nullopt);
  }

  void resolve(Json value) override { post(Json{{"ok", true}, {"value", std::move(value)}}); }
  void reject(std::string error) override { post(Json{{"ok", false}, {"error", std::move(error)}}); }

 private:
  struct Posted {
    WebKitScriptMessageReply* reply;
    std::optional<std::string> text;
    EventQueue* events;
    std::uint64_t mark;
  };

  static void send(WebKitScriptMessageReply* reply, const std::optional<std::string>& text) {
    if (text) webkit_script_message_reply_return_error_message(reply, text->c_str());
    webkit_script_message_reply_unref(reply);
  }

  // Hands the answer (or, without one, just the release) to the main loop.
  void post(std::optional<Json> answer) {
    if (reply_ == nullptr) return;
    std::optional<std::string> text;
    if (answer) text = answer->dump(-1, ' ', false, Json::error_handler_t::replace);
    // Events emitted so far, on any thread, come first.
    auto* posted = new Posted{std::exchange(reply_, nullptr), std::move(text), &events_, events_.emitted()};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<Posted*>(data);
          p->events->after_delivered(p->mark, [reply = std::exchange(p->reply, nullptr), text = std::move(p->text)] {
            send(reply, text);
          });
          return G_SOURCE_REMOVE;
        },
        posted, +[](gpointer data) { delete static_cast<Posted*>(data); });
  }

  WebKitScriptMessageReply* reply_;
  EventQueue& events_;
};

GtkWebviewWindow* window_of(Shell& shell, WebKitUserContentManager*) {
  // Every window shares the one content manager; the page's origin check
  // below uses the main window, the only one this application creates.
  return shell.windows().empty() ? nullptr : shell.windows().front().get();
}

gboolean message_cb(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto responder = std::make_unique<ScriptReply>(reply, shell->events());
  GtkWebviewWindow* window = window_of(*shell, manager);
  // The page's bridge sends its call as JSON text; anything else posted to
  // the handler is read as the JSON of its value (and refused below).
  char* json = jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0);
  const char* uri = window != nullptr ? webkit_web_view_get_uri(window->web_view()) : nullptr;
  const bool from_own_page = window != nullptr && uri != nullptr && is_own_origin(uri);
  auto call = read_page_call(json != nullptr ? json : "", shell->bridge_token(), from_own_page);
  g_free(json);
  if (!call) {
    responder->reject(call.error());
    return TRUE;
  }
  shell->handle_call(*window, std::move(call).value(), std::move(responder));
  return TRUE;
}

}  // namespace

void install_bridge(Shell& shell) {
  WebKitUserContentManager* manager = shell.content_manager();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::qvl", G_CALLBACK(message_cb), &shell);

#ifdef QVL_TEST_HOOKS
  // Test builds only: a bare script-message round trip, the floor the
  // bridge's own round trip is measured against.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qvlping", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::qvlping",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     webkit_script_message_reply_return_value(reply, message);
                     return TRUE;
                   }),
                   nullptr);
#endif

  std::string script(kBridgeScript);
  const std::string placeholder = "@QVL_BRIDGE_TOKEN@";
  script.replace(script.find(placeholder), placeholder.size(), shell.bridge_token());
  // Every window shares this script; this application has the one window.
  const std::string label_placeholder = "@QVL_WINDOW_LABEL@";
  const auto& windows = shell.context().config.windows;
  script.replace(script.find(label_placeholder), label_placeholder.size(),
                 windows.empty() ? std::string("main") : windows.front().label);
  // Values the page reads from the bridge before any of its scripts runs:
  // this platform's default install folder (the page has a Windows one).
  const Json values{{"defaultInstallPath", default_install_path()}};
  const std::string values_placeholder = "@QVL_PAGE_VALUES@";
  script.replace(script.find(values_placeholder), values_placeholder.size(),
                 values.dump(-1, ' ', true, Json::error_handler_t::replace));
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
}

}  // namespace qvl::shell::gtk
