#pragma once
#include "lib/result.h"
#include "shell/shell.h"

namespace qvl {

// The setup hook: runs once the windows exist; switches the main window's
// native frame off (the page draws its own title bar).
Status setup_main_window(shell::App& app);

}  // namespace qvl
