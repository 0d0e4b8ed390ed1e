#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/window_icon.h"

namespace qvl::shell::gtk {

// Gives `window` the icon's pixels, scaled to the sizes window systems draw,
// once `web_view`'s first load has finished. `icon` must outlive the window.
void give_window_icon(GtkWindow* window, WebKitWebView* web_view, const config::WindowIcon& icon);

}  // namespace qvl::shell::gtk
