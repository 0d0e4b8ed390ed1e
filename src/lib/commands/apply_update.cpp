#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lib/commands/update_commands.h"
#include "lib/process_paths.h"

extern char** environ;

namespace qvl::commands {

Error apply_launcher_update(const std::string& update_path) {
  // A path with an embedded NUL would name a shorter path to stat and start.
  struct stat info;
  if (update_path.find('\0') != std::string::npos ||
      ::stat(update_path.c_str(), &info) != 0) {
    return Error{"Update file not found: " + update_path};
  }

  // The new launcher starts as a fresh program would: no blocked signals and
  // SIGPIPE back to its default, since this process ignores it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // It gets the standard streams and nothing else, whatever descriptors
  // other parts of the launcher (or its libraries) left open.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::string program = update_path;
  std::string skip_update = "-skip-update";
  char* argv[] = {program.data(), skip_update.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return Error{"Failed to launch updated launcher: " + os_error_text(error)};

  // End at once: no destructors, no atexit handlers, no orderly window close;
  // the new launcher and any sidecars run on by themselves.
  std::fflush(stdout);
  ::_exit(0);
}

}  // namespace qvl::commands
