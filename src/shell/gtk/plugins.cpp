// The platform facilities registered at start-up: child processes with the
// URL opener, and native dialogs. Their commands reach them only after the
// permission check of the bridge.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "config/app_context.h"
#include "config/permission_state.h"
#include "shell/common/url_opener_rule.h"
#include "shell/plugins.h"

namespace qvl::shell::plugins {
namespace {

// Returns the string stored under key, or an empty string when args is not an object, lacks the
// key or holds a non-string there; here it only fills error texts, so a missing program name
// leaves the text ending after the colon.
std::string string_arg(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

// Child processes and the URL opener. The page may open links that pass the
// opener's rule; it may start no program at all (its program list is empty).
class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "shell"; }

  // open_enabled_ becomes true only when the configuration has a "shell" plugin entry whose "open"
  // value is true; a missing entry or key leaves it false, and open() then refuses every URL.
  void init(const config::AppContext& context) override {
    auto it = context.config.plugins.find("shell");
    open_enabled_ = it != context.config.plugins.end() && it->second.value("open", false);
  }

  bool handle(const config::AdmittedCall& call, Invocation& invocation) override {
    if (call.command == "open") {
      open(invocation);
      return true;
    }
    // These three commands are refused whatever their arguments, and the text names the requested
    // program; returning true makes the bridge send this rejection rather than its not-found text.
    if (call.command == "spawn" || call.command == "stdin_write" || call.command == "execute") {
      const std::string program = string_arg(invocation.args(), "program");
      invocation.reject("program not allowed on the configured shell scope: " + program);
      return true;
    }
    return false;
  }

 private:
  // The checks run in order: a malformed path, then a non-null "with", then the enable flag and
  // the opener rule; the first failure rejects and returns before the invocation is moved.
  void open(Invocation& invocation) {
    const Json& args = invocation.args();
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) {
      invocation.reject("invalid args `path` for command `open`: command open missing required key path");
      return;
    }
    const std::string url = args["path"].get<std::string>();
    // An explicit null for "with" counts as absent, so {"path": u, "with": null} goes on to the
    // rule check.
    if (args.contains("with") && !args["with"].is_null()) {
      invocation.reject("opening with a chosen program is not supported");
      return;
    }
    if (!open_enabled_ || !url_opener_accepts(url)) {
      invocation.reject("url not allowed to be opened: " + url);
      return;
    }
    // The default browser is started asynchronously; the answer follows its start.
    auto* pending = new Invocation(std::move(invocation));
    // The invocation now lives on the heap so it outlives this call; the callback takes it back
    // and answers it once, on success or on failure.
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          // Taking ownership first means the invocation is freed on every path out of the
          // callback.
          std::unique_ptr<Invocation> call(static_cast<Invocation*>(data));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            call->resolve(nullptr);
          } else {
            call->reject(std::string("failed to open url: ") + (error ? error->message : "unknown error"));
            g_clear_error(&error);
          }
        },
        pending);
  }

  // Written only by init(), so before init runs every open is refused.
  bool open_enabled_ = false;
};

// Keeps the last visible toplevel that is not transient for another window, stopping early at an
// active one; with none, the chooser is created without a parent window.
GtkWindow* active_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_transient_for(window) == nullptr) {
      found = window;
      if (gtk_window_is_active(window)) break;
    }
  }
  // Frees only the list cells; the list does not hold references to the windows.
  g_list_free(toplevels);
  return found;
}

// Native file and folder pickers.
class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  bool handle(const config::AdmittedCall& call, Invocation& invocation) override {
    if (call.command != "open" && call.command != "save") return false;
    const Json& args = invocation.args();
    // Options that are missing or not an object become an empty object, so every value() lookup
    // below yields its default.
    const Json options = args.is_object() && args.contains("options") && args["options"].is_object()
                             ? args["options"]
                             : Json::object();
    const bool save = call.command == "save";
    // A save dialog ignores directory and multiple, so it always picks one file.
    const bool directory = !save && options.value("directory", false);
    const bool multiple = !save && options.value("multiple", false);
    const std::string title = options.contains("title") && options["title"].is_string()
                                  ? options["title"].get<std::string>()
                                  : std::string();
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), active_window(), action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    const std::string default_path = options.contains("defaultPath") && options["defaultPath"].is_string()
                                         ? options["defaultPath"].get<std::string>()
                                         : std::string();
    // An existing folder becomes the starting folder; any other path is the proposed name when
    // saving and the preselected file when opening.
    if (!default_path.empty()) {
      if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), default_path.c_str());
      } else if (save) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), default_path.c_str());
      } else {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), default_path.c_str());
      }
    }

    struct Pending {
      Invocation invocation;
      bool multiple;
    };
    // Kept on the heap with the multiple flag because the answer comes from the response signal
    // after handle() has returned; the callback owns and frees it.
    auto* pending = new Pending{std::move(invocation), multiple};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                       std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                       // Any response other than accept, closing the dialog included, resolves
                       // with null rather than rejecting.
                       if (response != GTK_RESPONSE_ACCEPT) {
                         // Cancel answers null.
                         p->invocation.resolve(nullptr);
                       } else {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         Json paths = Json::array();
                         for (GSList* f = files; f != nullptr; f = f->next) {
                           paths.push_back(static_cast<char*>(f->data));
                         }
                         g_slist_free_full(files, g_free);
                         // With multiple the answer is the array, which may be empty; otherwise it
                         // is the first path, or JSON null when there is none.
                         if (p->multiple) {
                           p->invocation.resolve(std::move(paths));
                         } else {
                           p->invocation.resolve(paths.empty() ? Json() : paths[0]);
                         }
                       }
                       // Releases the reference taken by gtk_file_chooser_native_new, so the
                       // chooser is freed after its one response.
                       g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // Always true, because the answer arrives later through the response callback.
    return true;
  }
};

}  // namespace

// Each call builds a fresh plugin; the plugin's enable flag stays false until init() runs.
std::unique_ptr<Plugin> process() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> dialog() { return std::make_unique<DialogPlugin>(); }

}  // namespace qvl::shell::plugins
