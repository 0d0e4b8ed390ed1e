#include "lib/async_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "lib/process_paths.h"

namespace qvl {

Status spawn_task(std::function<void()> task) {
  try {
    std::thread([task = std::move(task)]() mutable {
      try {
        task();
      } catch (const std::exception& e) {
        // A task that throws is a bug; it must not take the process down silently.
        std::fprintf(stderr, "task failed: %s\n", e.what());
      }
    }).detach();
  } catch (const std::system_error& error) {
    return Error{os_error_text(error.code().value())};
  }
  return success();
}

}  // namespace qvl
