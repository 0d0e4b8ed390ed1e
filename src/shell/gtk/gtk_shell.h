#pragma once
// Internals of the GTK / WebKitGTK window shell shared by its source files.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/common/bridge_call.h"
#include "shell/common/event_backlog.h"
#include "shell/shell.h"

namespace qvl::shell::gtk {

// The page's origin: a URI scheme of our own, served from the asset table.
inline constexpr const char* kScheme = "qvl";
inline constexpr const char* kOrigin = "qvl://localhost";

class Shell;

// One window with its web view.
class GtkWebviewWindow final : public WebviewWindow {
 public:
  GtkWebviewWindow(Shell& shell, const config::WindowConfig& config);
  ~GtkWebviewWindow() override;

  const std::string& label() const override { return label_; }
  Status set_decorations(bool decorated) override;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  Shell& shell_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

// Events bound for the page wait in a backlog and are delivered in batches,
// one script call per batch and web view, with at most two batches in flight
// (the page works on one while the next is prepared). A producer thread
// waits while the backlog is full, so a flood cannot grow memory without
// bound; an event is always admitted when the backlog is empty.
//
// A batch longer than one piece (only an event beyond the backlog's byte
// bound makes one: a long sidecar line) goes in pieces, one call after
// another, which the page joins before it dispatches; no later batch is sent
// before its last piece. WebKit converts a call's argument twice on its way
// to the web process: a piece at a time, that costs two pieces instead of
// twice the line.
class EventQueue {
 public:
  explicit EventQueue(Shell& shell) : shell_(shell) {}
  Status push(std::string_view event, const Json& payload);
  // One event per text, in order, each with the text as its string payload.
  Status push_strings(std::string_view event, std::vector<std::string>&& texts);

  // How many events have been emitted so far.
  std::uint64_t emitted();
  // Main loop only: runs `action` once the first `mark` events have been
  // delivered to the page (at once when they have).
  void after_delivered(std::uint64_t mark, std::function<void()> action);

 private:
  void schedule_flush();
  void run_delivered_actions();
  static gboolean flush_cb(gpointer data);
  static void evaluated_cb(GObject* source, GAsyncResult* result, gpointer data);
  void flush();
  // Whether another batch may be sent: fewer than the limit in flight and
  // none still sending pieces.
  bool ready_for_more() const;
  // After a call completed; `was_ready` is ready_for_more() from before it.
  void batch_settled(bool was_ready);

  static constexpr std::size_t kMaxBatchesInFlight = 2;
  static constexpr std::size_t kPieceBytes = 8u << 20;  // the backlog's byte bound
  struct InFlight {
    std::uint64_t end_mark;  // emitted() once this batch is delivered
    int calls_left;          // one call per web view
    // A batch sent in pieces: its text until the last piece is out, where
    // each piece ends, and the next piece to send once every web view has
    // the one before.
    std::string long_text;
    std::vector<std::size_t> piece_ends;
    std::size_t next_piece = 0;
  };
  void send_next_piece(InFlight& batch);
  struct CallDone {
    EventQueue* queue;
    std::uint64_t end_mark;
  };

  Shell& shell_;
  EventBacklog backlog_;
  // Main loop only.
  std::deque<InFlight> in_flight_;  // in the order they were sent
  std::uint64_t delivered_ = 0;     // events whose delivery has completed
  std::deque<std::pair<std::uint64_t, std::function<void()>>> held_;
};

class Shell final : public App {
 public:
  Shell(config::AppContext context, std::vector<std::unique_ptr<Plugin>> plugins,
        CommandHandler handler);
  ~Shell() override;

  // Creates the web context and the windows; an error when the display or
  // the web view cannot be set up.
  Status build();
  WebviewWindow* get_webview_window(std::string_view label) override;

  const config::AppContext& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_; }
  WebKitUserContentManager* content_manager() const { return content_manager_; }
  const std::string& bridge_token() const { return bridge_token_; }
  const std::vector<std::unique_ptr<GtkWebviewWindow>>& windows() const { return windows_; }
  std::shared_ptr<AppHandle> app_handle() const { return app_handle_; }
  EventQueue& events() { return events_; }

  // A page call as the bridge received it.
  void handle_call(GtkWebviewWindow& window, PageCall call, std::unique_ptr<Responder> responder);

  bool automation_enabled() const { return automation_; }

 private:
  config::AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  std::string bridge_token_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::vector<std::unique_ptr<GtkWebviewWindow>> windows_;
  std::shared_ptr<AppHandle> app_handle_;
  EventQueue events_;
  bool automation_ = false;
};

std::unique_ptr<Plugin> make_window_plugin(Shell& shell);
std::unique_ptr<Plugin> make_event_plugin(Shell& shell);

// True for addresses on our own origin (any path, query or fragment).
bool is_own_origin(std::string_view uri);

// Serves the asset table on our scheme.
void register_asset_scheme(Shell& shell);
// Installs the bridge's message handler and page script on the content manager.
void install_bridge(Shell& shell);
// Keeps every web view on our own origin.
void guard_navigation(Shell& shell, WebKitWebView* web_view);

}  // namespace qvl::shell::gtk
