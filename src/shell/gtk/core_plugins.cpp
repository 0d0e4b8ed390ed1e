// The shell's own plugins: window requests and events.
#include <atomic>
#include <string>

#include "config/permission_state.h"
#include "shell/gtk/gtk_shell.h"

namespace qvl::shell::gtk {
namespace {

// Runs a window request on the main loop and answers null. Window requests
// come from the page on the main loop already; posting keeps the answer
// after the request in every case.
GtkWindow* target_window(Shell& shell, const Invocation& invocation) {
  std::string label = invocation.window_label();
  if (invocation.args().is_object() && invocation.args().contains("label") &&
      invocation.args()["label"].is_string()) {
    label = invocation.args()["label"].get<std::string>();
  }
  for (const auto& window : shell.windows()) {
    if (window->label() == label) return window->window();
  }
  return nullptr;
}

void toggle_maximized(GtkWindow* window) {
  // The size limits of the window's geometry hints still hold.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // With a window manager this hands the move to it; without one GTK moves
  // the window itself while the button stays down.
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "window"; }

  bool handle(const config::AdmittedCall& call, Invocation& invocation) override {
    const std::string& command = call.command;
    GtkWindow* window = target_window(shell_, invocation);
    // The requests the page makes, and the window queries granted beside them.
    const bool known = command == "minimize" || command == "toggle_maximize" || command == "close" ||
                       command == "start_dragging" || command == "internal_toggle_maximize" ||
                       command == "set_decorations" || command == "title" || command == "is_maximized" ||
                       command == "is_minimized";
    if (!known) return false;
    if (window == nullptr) {
      invocation.reject("window not found");
      return true;
    }
    if (command == "minimize") {
      gtk_window_iconify(window);
    } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
      toggle_maximized(window);
    } else if (command == "close") {
      // The same path as the window's own close: the last window closed ends the loop.
      gtk_window_close(window);
    } else if (command == "start_dragging") {
      start_dragging(window);
    } else if (command == "set_decorations") {
      const auto& args = invocation.args();
      if (!args.is_object() || !args.contains("value") || !args["value"].is_boolean()) {
        invocation.reject("invalid args `value` for command `set_decorations`: command set_decorations missing required key value");
        return true;
      }
      gtk_window_set_decorated(window, args["value"].get<bool>());
    } else if (command == "title") {
      invocation.resolve(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
      return true;
    } else if (command == "is_maximized") {
      invocation.resolve(static_cast<bool>(gtk_window_is_maximized(window)));
      return true;
    } else if (command == "is_minimized") {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      invocation.resolve(gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0);
      return true;
    }
    invocation.resolve(nullptr);
    return true;
  }

 private:
  Shell& shell_;
};

// Event names are kept to a safe alphabet, so a name can never break out of
// the script that delivers it.
bool is_valid_event_name(const Json& name) {
  if (!name.is_string()) return false;
  const std::string& text = name.get_ref<const std::string&>();
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "event"; }

  bool handle(const config::AdmittedCall& call, Invocation& invocation) override {
    const std::string& command = call.command;
    const Json& args = invocation.args();
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
    const Json event = args.is_object() && args.contains("event") ? args["event"] : Json();
    if (!is_valid_event_name(event)) {
      invocation.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
      return true;
    }
    if (command == "listen") {
      // Handlers live in the page; the host hands out the id they are kept under.
      invocation.resolve(next_id_.fetch_add(1));
    } else if (command == "unlisten") {
      invocation.resolve(nullptr);
    } else {
      const Json payload = args.contains("payload") ? args["payload"] : Json();
      if (command == "emit_to") {
        // Every web view of this application is the one window's.
        const Json& target = args.contains("target") ? args["target"] : Json();
        const bool to_main = target.is_string() ? target.get<std::string>() == "main"
                             : target.is_object() ? (target.value("kind", "") == "Any" ||
                                                     target.value("label", "") == "main")
                                                  : false;
        if (!to_main) {
          invocation.resolve(nullptr);
          return true;
        }
      }
      const std::string name = event.get<std::string>();
      const Status sent = shell_.app_handle()->emit(name, payload);
      if (sent) {
        invocation.resolve(nullptr);
      } else {
        invocation.reject(sent.error());
      }
    }
    return true;
  }

 private:
  Shell& shell_;
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin(Shell& shell) { return std::make_unique<WindowPlugin>(shell); }
std::unique_ptr<Plugin> make_event_plugin(Shell& shell) { return std::make_unique<EventPlugin>(shell); }

}  // namespace qvl::shell::gtk
