/*
 * Routes each call from the page to its handler through two fixed tables matched by exact name.
 * Synchronous handlers borrow the invocation and run on the calling thread. Asynchronous ones get
 * it moved into a shared copy and run on a spawned task. Each handler reads its arguments with
 * ArgReader and rejects with the reader's error when any read failed; otherwise it answers through
 * answer. get_enabled_mods sits in the synchronous table, yet it answers later from a task of its
 * own.
 */
#include "lib/dispatcher.h"

#include <sys/sysinfo.h>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "lib/async_runtime.h"
#include "lib/command_args.h"
#include "lib/commands/game_commands.h"
#include "lib/commands/mods_scan.h"
#include "lib/commands/update_commands.h"

namespace qvl {
namespace {

using shell::Invocation;

// On success the value is moved out of the Result and wrapped as JSON for resolve; otherwise the
// error text becomes the rejection.
template <class T>
void answer(Invocation& invocation, Result<T> result) {
  if (result.ok()) {
    invocation.resolve(nlohmann::json(std::move(result).value()));
  } else {
    invocation.reject(result.error());
  }
}

void run_greet(Invocation& invocation) {
  ArgReader args(invocation.command(), invocation.args());
  std::string name = args.text("name");
  // failed() is checked once after every read, so the command never runs with a partly read set of
  // arguments.
  if (args.failed()) return invocation.reject(args.error());
  invocation.resolve(greet(name));
}

void run_get_system_ram(Invocation& invocation) { invocation.resolve(get_system_ram()); }

// The arguments are taken on the event loop; the folder scan itself runs on a
// task of its own, since a large, missing or slow (remote) folder must never
// hold up the window. The page asks on every path edit and every refresh.
void run_get_enabled_mods(Invocation& invocation) {
  ArgReader args(invocation.command(), invocation.args());
  std::string profile = args.text("profile");
  std::string install_path = args.text("installPath");
  if (args.failed()) return invocation.reject(args.error());
  // The invocation is moved into a shared_ptr so the task can own it after this handler returns;
  // the local invocation is moved-from from here on.
  auto call = std::make_shared<Invocation>(std::move(invocation));
  Status started = spawn_task([call, profile = std::move(profile), install_path = std::move(install_path)] {
    answer(*call, commands::get_enabled_mods(profile, install_path));
  });
  // The task never got the shared copy's work, so the rejection is sent from here to keep the page
  // from waiting forever.
  if (!started) call->reject(started.error());
}

void run_apply_launcher_update(Invocation& invocation) {
  ArgReader args(invocation.command(), invocation.args());
  std::string update_path = args.text("updatePath");
  if (args.failed()) return invocation.reject(args.error());
  // Returns only when the restart failed; on success the process has ended.
  invocation.reject(commands::apply_launcher_update(update_path).text);
}

// The asynchronous commands: each runs on a task of its own; the task takes
// the application handle, then the arguments in table order.
void run_launch_game(Invocation invocation) {
  // The handle is copied out before the arguments are read, so it can be moved into the command
  // while the invocation stays whole for the reply.
  auto app = invocation.app();
  ArgReader args(invocation.command(), invocation.args());
  commands::LaunchGameArgs a;
  a.profile = args.text("profile");
  a.access_token = args.text("accessToken");
  a.user_name = args.text("userName");
  a.user_uuid = args.text("userUuid");
  a.ram = args.int32("ram");
  a.width = args.int32("width");
  a.height = args.int32("height");
  a.full_screen = args.flag("fullScreen");
  a.hwid = args.text("hwid");
  a.optional_mods = args.texts("optionalMods");
  a.install_path = args.text("installPath");
  if (args.failed()) return invocation.reject(args.error());
  answer(invocation, commands::launch_game(std::move(app), std::move(a)));
}

void run_toggle_optional_mod(Invocation invocation) {
  auto app = invocation.app();
  ArgReader args(invocation.command(), invocation.args());
  commands::ToggleOptionalModArgs a;
  a.profile = args.text("profile");
  a.access_token = args.text("accessToken");
  a.user_name = args.text("userName");
  a.user_uuid = args.text("userUuid");
  a.hwid = args.text("hwid");
  a.mod_name = args.text("modName");
  a.mod_enabled = args.flag("modEnabled");
  a.install_path = args.text("installPath");
  if (args.failed()) return invocation.reject(args.error());
  answer(invocation, commands::toggle_optional_mod(std::move(app), std::move(a)));
}

void run_check_launcher_update(Invocation invocation) {
  auto app = invocation.app();
  ArgReader args(invocation.command(), invocation.args());
  std::string install_path = args.text("installPath");
  std::string launcher_version = args.text("launcherVersion");
  if (args.failed()) return invocation.reject(args.error());
  answer(invocation, commands::check_launcher_update(std::move(app), std::move(install_path),
                                                     std::move(launcher_version)));
}

void run_download_launcher_update(Invocation invocation) {
  auto app = invocation.app();
  ArgReader args(invocation.command(), invocation.args());
  std::string install_path = args.text("installPath");
  std::string launcher_version = args.text("launcherVersion");
  std::string update_guid = args.text("updateGuid");
  if (args.failed()) return invocation.reject(args.error());
  answer(invocation,
         commands::download_launcher_update(std::move(app), std::move(install_path),
                                            std::move(launcher_version), std::move(update_guid)));
}

// Synchronous handlers take the invocation by reference. Asynchronous ones take it by value,
// because they run on a task after dispatch_command has returned.
struct SyncCommand {
  std::string_view name;
  void (*run)(Invocation&);
};
struct AsyncCommand {
  std::string_view name;
  void (*run)(Invocation);
};

// Eight names in all and none in both tables; a name listed twice would only ever reach its first
// entry.
constexpr std::array kSyncCommands = {
    SyncCommand{"greet", run_greet},
    SyncCommand{"get_system_ram", run_get_system_ram},
    SyncCommand{"get_enabled_mods", run_get_enabled_mods},
    SyncCommand{"apply_launcher_update", run_apply_launcher_update},
};
constexpr std::array kAsyncCommands = {
    AsyncCommand{"launch_game", run_launch_game},
    AsyncCommand{"toggle_optional_mod", run_toggle_optional_mod},
    AsyncCommand{"check_launcher_update", run_check_launcher_update},
    AsyncCommand{"download_launcher_update", run_download_launcher_update},
};

}  // namespace

// Joins the fixed greeting with the given name; an empty name still gives the greeting.
std::string greet(const std::string& name) { return "Добро пожаловать, " + name + "!"; }

std::uint64_t get_system_ram() {
  // The kernel's total of usable physical memory (MemTotal). Reading it
  // directly answers at once instead of snapshotting every process.
  struct sysinfo info {};
  // A failed query reports 0 MiB instead of an error.
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes. Widening before the multiply keeps large totals
  // intact. For example, 4194304 units of 4096 bytes is 17179869184 bytes, which bytes_to_mib
  // turns into 16384.
  return bytes_to_mib(static_cast<std::uint64_t>(info.totalram) * info.mem_unit);
}

bool dispatch_command(Invocation& invocation) {
  const std::string& name = invocation.command();
  // The synchronous table is searched first.
  for (const SyncCommand& command : kSyncCommands) {
    if (name == command.name) {
      command.run(invocation);
      return true;
    }
  }
  for (const AsyncCommand& command : kAsyncCommands) {
    if (name == command.name) {
      // The lambda copies the function pointer and shares the invocation; on the task, run
      // receives the invocation moved out of the shared copy.
      auto call = std::make_shared<Invocation>(std::move(invocation));
      if (Status started = spawn_task([run = command.run, call] { run(std::move(*call)); }); !started) {
        // The shared copy is still held here, so the start error can be sent as the answer.
        call->reject(started.error());
      }
      return true;
    }
  }
  return false;
}

}  // namespace qvl
