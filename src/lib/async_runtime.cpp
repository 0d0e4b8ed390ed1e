#include "lib/async_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace qvl {

void spawn_task(std::function<void()> task) {
  std::thread([task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& e) {
      // A task that throws is a bug; it must not take the process down silently.
      std::fprintf(stderr, "task failed: %s\n", e.what());
    }
  }).detach();
}

}  // namespace qvl
