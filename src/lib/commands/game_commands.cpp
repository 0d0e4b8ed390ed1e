#include "lib/commands/game_commands.h"

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/async_runtime.h"
#include "lib/commands/sidecar_commands.h"
#include "lib/process_paths.h"
#include "lib/sidecar/sidecar_output.h"
#include "lib/sidecar/run_end.h"
#include "lib/sidecar/sidecar_request.h"

namespace qvl::commands {
namespace {

using ForwardTask = void (*)(SidecarReceiver, std::shared_ptr<shell::AppHandle>);

// Starts the game sidecar, writes the request line, hands the output to a
// detached forwarding task and answers at once. The sidecar is never waited
// for or stopped; on a failed write it runs on with its input closed.
Result<std::string> start_game_sidecar(Result<SidecarCommand> command, const SidecarRequest& request,
                                       std::shared_ptr<shell::AppHandle> app, ForwardTask forward,
                                       std::string started_text) {
  if (!command) return Error{command.error()};
  auto spawned = spawn_sidecar(command.value());
  if (!spawned) return Error{spawned.error()};
  SidecarReceiver receiver = std::move(spawned.value().receiver);
  SidecarChild child = std::move(spawned.value().child);

  auto json = serialize_sidecar_request(request);
  if (!json) return Error{json.error()};  // receiver and child released on return
  auto written = write_request_line(child, std::move(json).value());
  if (!written) return Error{written.error()};

  // std::function needs a copyable callable; the receiver moves in through a shared box.
  auto box = std::make_shared<SidecarReceiver>(std::move(receiver));
  Status forwarding = spawn_task([box, app = std::move(app), forward]() mutable {
    forward(std::move(*box), std::move(app));
  });
  if (!forwarding) return Error{forwarding.error()};
  child.release();  // the sidecar reads its one line, then end of input
  return started_text;
}

SidecarRequest launch_request(LaunchGameArgs&& args) {
  SidecarRequest request;
  request.command = "LAUNCH";
  request.profile = std::move(args.profile);
  request.access_token = std::move(args.access_token);
  request.user_name = std::move(args.user_name);
  request.user_uuid = std::move(args.user_uuid);
  request.ram = args.ram;
  request.width = args.width;
  request.height = args.height;
  request.full_screen = args.full_screen;
  request.hwid = std::move(args.hwid);
  request.optional_mods = std::move(args.optional_mods);
  request.install_path = std::move(args.install_path);
  return request;
}

// A toggle carries none of the launch settings, whatever the page has set.
SidecarRequest toggle_request(ToggleOptionalModArgs&& args) {
  SidecarRequest request;
  request.command = "TOGGLE_MOD";
  request.profile = std::move(args.profile);
  request.access_token = std::move(args.access_token);
  request.user_name = std::move(args.user_name);
  request.user_uuid = std::move(args.user_uuid);
  request.hwid = std::move(args.hwid);
  request.mod_name = std::move(args.mod_name);
  request.mod_enabled = args.mod_enabled;
  request.install_path = std::move(args.install_path);
  return request;
}

// Relays every stdout line (echo, then `sidecar-log`) until the channel
// closes. Standard error and read errors are not shown anywhere. A launch
// sidecar that ends abnormally while its own lines left the run open gets
// one "ERROR" line of the launcher's own after its last line.
//
// Events are taken in groups (whatever has arrived since the last turn): the
// group's lines are echoed in one locked write and emitted as one group, each
// line still its own event, in order, echoed before it is emitted.
void forward_output(SidecarReceiver receiver, std::shared_ptr<shell::AppHandle> app, std::string_view prefix,
                    bool report_abnormal_end) {
  RunEndWatch run;
  for (;;) {
    std::vector<SidecarEvent> events = receiver.receive_all();
    if (events.empty()) break;  // the channel has closed
    std::vector<std::string> texts;
    texts.reserve(events.size());
    std::optional<std::string> closing;
    for (SidecarEvent& event : events) {
      if (auto* line = std::get_if<StdoutLine>(&event)) {
        // Decoded where it lies; the echo and the event take it from there.
        decode_sidecar_line(line->bytes);
        if (report_abnormal_end) run.see_line(line->bytes);
        texts.push_back(std::move(line->bytes));
      } else if (auto* end = std::get_if<Terminated>(&event); end != nullptr && report_abnormal_end) {
        closing = run.closing_line(*end);  // the last event of all
      }
    }
    events = {};
    echo_sidecar_lines(prefix, texts);
    if (closing) texts.push_back(std::move(*closing));
    if (app && !texts.empty()) emit_sidecar_lines(*app, "sidecar-log", std::move(texts));
  }
}

}  // namespace

void forward_sidecar_output(SidecarReceiver receiver, std::shared_ptr<shell::AppHandle> app) {
  forward_output(std::move(receiver), std::move(app), "Sidecar: ", true);
}

void forward_toggle_sidecar_output(SidecarReceiver receiver, std::shared_ptr<shell::AppHandle> app) {
  forward_output(std::move(receiver), std::move(app), "Sidecar (toggle): ", false);
}

Result<std::string> launch_game_beside(const std::filesystem::path& launcher_exe,
                                       std::shared_ptr<shell::AppHandle> app, LaunchGameArgs args) {
  return start_game_sidecar(create_sidecar_command_beside(launcher_exe, kGameSidecarName),
                            launch_request(std::move(args)), std::move(app),
                            &forward_sidecar_output, "Sidecar started");
}

Result<std::string> toggle_optional_mod_beside(const std::filesystem::path& launcher_exe,
                                               std::shared_ptr<shell::AppHandle> app,
                                               ToggleOptionalModArgs args) {
  return start_game_sidecar(create_sidecar_command_beside(launcher_exe, kGameSidecarName),
                            toggle_request(std::move(args)), std::move(app),
                            &forward_toggle_sidecar_output, "Sidecar toggle mod started");
}

Result<std::string> launch_game(std::shared_ptr<shell::AppHandle> app, LaunchGameArgs args) {
  return start_game_sidecar(create_sidecar_command(kGameSidecarName),
                            launch_request(std::move(args)), std::move(app),
                            &forward_sidecar_output, "Sidecar started");
}

Result<std::string> toggle_optional_mod(std::shared_ptr<shell::AppHandle> app,
                                        ToggleOptionalModArgs args) {
  return start_game_sidecar(create_sidecar_command(kGameSidecarName),
                            toggle_request(std::move(args)), std::move(app),
                            &forward_toggle_sidecar_output, "Sidecar toggle mod started");
}

}  // namespace qvl::commands
