// The GTK application: builder, windows and the event loop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/permission_state.h"
#include "shell/common/http_client.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_icon.h"

namespace qvl::shell {

struct Builder::State {
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler handler;
  SetupHook setup;
};

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  state_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  state_->handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  state_->setup = std::move(hook);
  return *this;
}

Builder default_builder() { return Builder(); }

#ifdef QVL_TEST_HOOKS
namespace {

// Test builds only: the web view checks certificates in WebKit's network
// process, a child of this one, with GIO's default TLS database. The test
// build's GIO module (test_trust_module.c) gives that process a database that
// also trusts the authorities in QVL_EXTRA_CA_FILE, as the HTTP client does
// (a self-signed certificate listed there is its own authority); the child
// finds the module through GIO_EXTRA_MODULES. Set before GTK starts,
// while no other thread can read the environment.
void add_test_trust_module() {
  if (!http::extra_ca_file_from_environment()) return;
  std::string folders = QVL_TEST_GIO_MODULE_DIR;
  if (const char* more = g_getenv("GIO_EXTRA_MODULES"); more != nullptr && *more != '\0') {
    folders += G_SEARCHPATH_SEPARATOR_S;
    folders += more;
  }
  g_setenv("GIO_EXTRA_MODULES", folders.c_str(), TRUE);
}

// Test builds only: QVL_REFRESH_INTERVAL_MS shortens the main screen's refresh
// interval (benchmarks run many refreshes); the page reads it from
// window.__QVL_TEST__.
void add_test_switches(WebKitUserContentManager* manager) {
  const char* interval = std::getenv("QVL_REFRESH_INTERVAL_MS");
  if (interval == nullptr || *interval == '\0') return;
  char* end = nullptr;
  const long ms = std::strtol(interval, &end, 10);
  if (*end != '\0' || ms <= 0 || ms > 3'600'000) return;
  const std::string script =
      "window.__QVL_TEST__ = Object.freeze({ refreshIntervalMs: " + std::to_string(ms) + " });";
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
}

}  // namespace
#endif

namespace gtk {
namespace {

gboolean quit_when_closed_cb(GtkWidget*, GdkEvent*, gpointer) {
  // Closing the last window ends the event loop and with it the process.
  gtk_main_quit();
  return FALSE;
}

std::filesystem::path user_dir(const char* (*base)(), const std::string& identifier,
                               std::string_view leaf) {
  return std::filesystem::path(base()) / identifier / leaf;
}

std::string random_token() {
  // 128 bits from GLib's generator seeded from /dev/urandom.
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  return token;
}

}  // namespace

// The handle every command and task gets: emits to every web view.
class GtkAppHandle final : public AppHandle {
 public:
  explicit GtkAppHandle(EventQueue& events) : events_(events) {}
  Status emit(std::string_view event, const Json& payload) override {
    return events_.push(event, payload);
  }
  Status emit_strings(std::string_view event, std::vector<std::string> texts) override {
    return events_.push_strings(event, std::move(texts));
  }

 private:
  EventQueue& events_;
};

Shell::Shell(config::AppContext context, std::vector<std::unique_ptr<Plugin>> plugins,
             CommandHandler handler)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      bridge_token_(random_token()),
      events_(*this) {
  app_handle_ = std::make_shared<GtkAppHandle>(events_);
  plugins_.push_back(make_window_plugin(*this));
  plugins_.push_back(make_event_plugin(*this));
}

Shell::~Shell() = default;

Status Shell::build() {
  const std::string identifier = context_.config.identifier;
  // Local storage and the cache live in the user's data folders, under the
  // application identifier, readable by the user only.
  const auto data_dir = user_dir(g_get_user_data_dir, identifier, "webview");
  const auto cache_dir = user_dir(g_get_user_cache_dir, identifier, "webview");
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  g_mkdir_with_parents(cache_dir.c_str(), 0700);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

#ifdef QVL_TEST_HOOKS
  // Test builds only: a WebDriver session may drive the main window.
  const char* automation = std::getenv("QVL_AUTOMATION");
  automation_ = automation != nullptr && std::string_view(automation) == "1";
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(
        web_context_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          auto* shell = static_cast<Shell*>(data);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             auto* s = static_cast<Shell*>(d);
                             return s->windows().empty() ? nullptr : s->windows().front()->web_view();
                           }),
                           shell);
        }),
        this);
  }
#endif

  register_asset_scheme(*this);
  content_manager_ = webkit_user_content_manager_new();
  install_bridge(*this);
#ifdef QVL_TEST_HOOKS
  add_test_switches(content_manager_);
#endif

  for (auto& plugin : plugins_) plugin->init(context_);
  for (const config::WindowConfig& window : context_.config.windows) {
    if (!window.create) continue;
    windows_.push_back(std::make_unique<GtkWebviewWindow>(*this, window));
  }
  return success();
}

WebviewWindow* Shell::get_webview_window(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

void Shell::handle_call(GtkWebviewWindow& window, PageCall call, std::unique_ptr<Responder> responder) {
  Invocation invocation(std::move(call.command), std::move(call.args), app_handle_, window.label(),
                        std::move(responder));
  route_call(context_.permissions, plugins_, handler_, invocation);
}

GtkWebviewWindow::GtkWebviewWindow(Shell& shell, const config::WindowConfig& config)
    : shell_(shell), label_(config.label) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  gtk_window_set_focus_on_map(window_, config.focus);
  gtk_window_set_accept_focus(window_, config.focusable);
  gtk_window_set_deletable(window_, config.closable);
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  GdkGeometry geometry{};
  int hints = 0;
  if (config.min_width && config.min_height) {
    geometry.min_width = static_cast<int>(*config.min_width);
    geometry.min_height = static_cast<int>(*config.min_height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width && config.max_height) {
    geometry.max_width = static_cast<int>(*config.max_width);
    geometry.max_height = static_cast<int>(*config.max_height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  if (config.transparent) {
    // An RGBA visual lets the compositor show what lies behind wherever the
    // page paints nothing.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context(),
                                           "user-content-manager", shell.content_manager(),
                                           "is-controlled-by-automation", shell.automation_enabled(),
                                           nullptr));
  g_object_set_data(G_OBJECT(web_view_), "qvl-window", this);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view_, &clear);
  }
  guard_navigation(shell, web_view_);
  // The icon follows once the page has loaded (see window_icon.cpp).
  give_window_icon(window_, web_view_, shell.context().default_window_icon);

  // The page is sized exactly like the window; the window cannot grow or shrink.
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), static_cast<int>(config.width),
                              static_cast<int>(config.height));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(quit_when_closed_cb), nullptr);
  // The web view asking to be closed (a driving session closing the window)
  // closes the window, as the window's own close does.
  g_signal_connect(web_view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }), nullptr);

  // The window opens at the root of our origin, whatever its url names.
  webkit_web_view_load_uri(web_view_, (std::string(kOrigin) + "/").c_str());
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(window_));
}

GtkWebviewWindow::~GtkWebviewWindow() = default;

Status GtkWebviewWindow::set_decorations(bool decorated) {
  struct Request {
    GtkWindow* window;
    bool decorated;
  };
  auto* request = new Request{GTK_WINDOW(g_object_ref(window_)), decorated};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* r = static_cast<Request*>(data);
        gtk_window_set_decorated(r->window, r->decorated);
        return G_SOURCE_REMOVE;
      },
      request,
      +[](gpointer data) {
        auto* r = static_cast<Request*>(data);
        g_object_unref(r->window);
        delete r;
      });
  return success();
}

}  // namespace gtk

Error Builder::run(config::AppContext context) {
#ifdef QVL_TEST_HOOKS
  add_test_trust_module();
#endif
  if (!gtk_init_check(nullptr, nullptr)) return Error{"failed to initialise GTK: cannot open display"};

  auto shell = std::make_unique<gtk::Shell>(std::move(context), std::move(state_->plugins),
                                            std::move(state_->handler));
  if (Status built = shell->build(); !built) return Error{built.error()};
  if (state_->setup) {
    if (Status done = state_->setup(*shell); !done) return Error{done.error()};
  }

  gtk_main();
  // The window is gone: end the process with the loop's code. Sidecars that
  // still run are left alone.
  // std::_Exit skips static destructors, which must not race tasks that may
  // still be relaying a sidecar's output.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace qvl::shell
