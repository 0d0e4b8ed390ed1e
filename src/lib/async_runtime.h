#pragma once
// The asynchronous runtime of the host: every task runs on a thread of its
// own, detached. Tasks may block (a sidecar's read loop does) without holding
// up any other task or the event loop, and nothing orders them.
#include <functional>

namespace qvl {

void spawn_task(std::function<void()> task);

}  // namespace qvl
