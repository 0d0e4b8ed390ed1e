/*
 * Starts the launcher process. It fills any closed standard streams and fixes the executable path.
 * It then sets up the shell builder with three plugins, the command dispatcher and the main-window
 * hook. The application context is built on a dedicated thread with an 8 MiB stack and handed to
 * the builder's run. Every failure along this path, and any return from run, ends the process
 * through fatal with exit code 101.
 */
#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "assets/embedded_assets.h"
#include "config/app_context.h"
#include "lib/dispatcher.h"
#include "lib/process_paths.h"
#include "lib/setup.h"
#include "lib/standard_streams.h"
#include "shell/plugins.h"
#include "shell/shell.h"

namespace qvl {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "qvl-context";
constexpr int kFatalExitCode = 101;

// Shared by the main thread and the context thread. The main thread reads context only after
// pthread_join, so no lock is needed.
struct ContextJob {
  assets::EmbeddedAssets assets;
  std::optional<config::AppContext> context;
};

void* build_context_cb(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  // No exception may leave a pthread start routine. It is reported here and leaves context empty,
  // which the main thread turns into a fatal exit.
  try {
    job->context.emplace(config::build_app_context(job->assets));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' stopped: %s\n", kContextThreadName, e.what());
  } catch (...) {
    std::fprintf(stderr, "thread '%s' stopped\n", kContextThreadName);
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors, so stderr is flushed by hand first.
  std::_Exit(kFatalExitCode);
}

}  // namespace

void launcher_main() { run(); }

void run() {
  fill_closed_standard_streams();
  // The executable's path as the process started.
  (void)current_exe_path();
  auto builder = shell::default_builder();
  builder.plugin(shell::plugins::process())
      .plugin(shell::plugins::http())
      .plugin(shell::plugins::dialog())
      .invoke_handler(dispatch_command)
      .setup(setup_main_window);

  // The context is built on a thread of its own with a fixed 8 MiB stack.
  ContextJob job{assets::generated_assets(), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, build_context_cb, &job);
  pthread_attr_destroy(&attributes);
  // Any failure, either setting the stack size or creating the thread, is reported with the
  // system's text; no thread exists then.
  if (error != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(error));

  // job lives on this stack, so the thread must be joined before job is read or goes out of scope.
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context failed during its creation");

  // The context is moved out of the optional into the event loop; run comes back only with an
  // Error.
  const Error failure = builder.run(std::move(*job.context));
  fatal("error while running the application: " + failure.text);
}

}  // namespace qvl
