// The window icon, handed to the window system without holding up the
// window's first paint.
//
// The icon's raw pixels are 727 × 723. Given whole, GTK sends them to the X
// server as one property of about four megabytes (one 64-bit number per
// pixel), which takes the main thread a good part of a tenth of a second just
// before the window is shown. Window managers and task bars draw icons at 16
// to 256 pixels, so the window gets the picture scaled to those sizes
// instead: the scaling runs on a worker thread while the page loads, and the
// icons are set once the page's first load has finished, when the splash is
// already on screen.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>

#include "shell/gtk/window_icon.h"

#include "shell/gtk/gtk_shell.h"

namespace qvl::shell::gtk {
namespace {

constexpr std::array<int, 6> kIconSizes = {16, 32, 48, 64, 128, 256};

struct IconJob {
  const config::WindowIcon* icon = nullptr;  // lives as long as the shell's context
  GtkWindow* window = nullptr;               // a reference of our own
  WebKitWebView* web_view = nullptr;         // a reference of our own
  gulong load_handler = 0;
  GList* pixbufs = nullptr;  // the scaled icons, once the worker is done
  bool scaled = false;
  bool loaded = false;
  int pending = 2;  // the worker and the load: the job ends when both are done

  ~IconJob() {
    g_list_free_full(pixbufs, g_object_unref);
    g_object_unref(web_view);
    g_object_unref(window);
  }
};

void apply_when_ready(IconJob* job) {
  if (job->scaled && job->loaded && job->pixbufs != nullptr) {
    gtk_window_set_icon_list(job->window, job->pixbufs);
    g_list_free_full(job->pixbufs, g_object_unref);
    job->pixbufs = nullptr;
  }
}

void finish_part(IconJob* job) {
  if (--job->pending == 0) delete job;
}

// Worker thread: scales the constant pixels; touches no GTK state.
void scale_icons_cb(GTask* task, gpointer, gpointer data, GCancellable*) {
  const config::WindowIcon& icon = *static_cast<const IconJob*>(data)->icon;
  GdkPixbuf* source = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  GList* list = nullptr;
  const int longest = static_cast<int>(std::max(icon.width, icon.height));
  for (int size : kIconSizes) {
    if (size >= longest) break;
    const int width = std::max(1, static_cast<int>(icon.width) * size / longest);
    const int height = std::max(1, static_cast<int>(icon.height) * size / longest);
    list = g_list_append(list, gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR));
  }
  // A picture no larger than the biggest size is given as it is.
  if (list == nullptr) list = g_list_append(list, g_object_ref(source));
  g_object_unref(source);
  g_task_return_pointer(task, list, nullptr);
}

void scaled_cb(GObject*, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<IconJob*>(data);
  job->pixbufs = static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  job->scaled = true;
  apply_when_ready(job);
  finish_part(job);
}

void load_changed_cb(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* job = static_cast<IconJob*>(data);
  g_signal_handler_disconnect(web_view, job->load_handler);
  job->load_handler = 0;
  job->loaded = true;
  apply_when_ready(job);
  finish_part(job);
}

}  // namespace

void give_window_icon(GtkWindow* window, WebKitWebView* web_view, const config::WindowIcon& icon) {
  if (icon.rgba.empty() || icon.width == 0 || icon.height == 0) return;
  auto* job = new IconJob;
  job->icon = &icon;
  job->window = GTK_WINDOW(g_object_ref(window));
  job->web_view = WEBKIT_WEB_VIEW(g_object_ref(web_view));
  // A failed load also ends with WEBKIT_LOAD_FINISHED.
  job->load_handler = g_signal_connect(web_view, "load-changed", G_CALLBACK(load_changed_cb), job);

  GTask* task = g_task_new(nullptr, nullptr, scaled_cb, job);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, scale_icons_cb);
  g_object_unref(task);
}

}  // namespace qvl::shell::gtk
