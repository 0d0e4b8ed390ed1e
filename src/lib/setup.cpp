#include "lib/setup.h"

#include <cstdio>
#include <cstdlib>

namespace qvl {

Status setup_main_window(shell::App& app) {
  shell::WebviewWindow* window = app.get_webview_window("main");
  if (window == nullptr) {
    std::fprintf(stderr, "setup: no web-view window labelled \"main\"\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  // The configuration already makes the window frameless; a request that
  // cannot be posted leaves it so.
  (void)window->set_decorations(false);
  return success();
}

}  // namespace qvl
