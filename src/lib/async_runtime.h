#pragma once
// The asynchronous runtime of the host: every task runs on a thread of its
// own, detached. Tasks may block (a sidecar's read loop does) without holding
// up any other task or the event loop, and nothing orders them.
#include <functional>

#include "lib/result.h"

namespace qvl {

// The system's text when no thread can be started (the task then never runs).
Status spawn_task(std::function<void()> task);

}  // namespace qvl
