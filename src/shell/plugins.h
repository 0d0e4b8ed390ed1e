#pragma once
// The platform facilities registered at start-up, in this order.
#include <memory>

#include "shell/shell.h"

namespace qvl::shell::plugins {

// Child processes, with the URL opener the page opens links through.
std::unique_ptr<Plugin> process();
// HTTP requests for the page, restricted by the URL allow-list.
std::unique_ptr<Plugin> http();
// Native dialogs (the folder picker).
std::unique_ptr<Plugin> dialog();

}  // namespace qvl::shell::plugins
