#include "lib/commands/update_commands.h"

#include <utility>
#include <vector>

#include "lib/commands/sidecar_commands.h"
#include "lib/sidecar/sidecar_output.h"
#include "lib/sidecar/sidecar_request.h"

namespace qvl::commands {
namespace {

constexpr std::string_view kQuotedStatus = "\"Status\"";
constexpr std::string_view kQuotedError = "\"ERROR\"";
constexpr std::string_view kQuotedDownloaded = "\"DOWNLOADED\"";

bool contains(std::string_view line, std::string_view text) {
  return line.find(text) != std::string_view::npos;
}

struct UpdateRun {
  std::string_view echo_prefix;
  // Download lines also go to the page as progress; check lines do not.
  bool emit_progress = false;
  bool (*stop_test)(std::string_view line) = nullptr;
};

// Starts the update sidecar, writes the request and reads its output until a
// line meets the stop test (that line is the answer) or the output ends (the
// answer is empty). Standard input stays open until then; a sidecar still
// running afterwards is left alone.
Result<std::string> run_update_sidecar(Result<SidecarCommand> command, const UpdateRequest& request,
                                       const std::shared_ptr<shell::AppHandle>& app,
                                       const UpdateRun& run) {
  if (!command) return Error{command.error()};
  auto spawned = spawn_sidecar(command.value());
  if (!spawned) return Error{spawned.error()};
  SidecarReceiver receiver = std::move(spawned.value().receiver);
  SidecarChild child = std::move(spawned.value().child);

  auto written = write_request_line(child, serialize_update_request(request));
  if (!written) return Error{written.error()};

  std::string answer;
  while (auto event = receiver.receive()) {
    // Standard error, runner errors and the exit status do not end the loop.
    auto* line = std::get_if<StdoutLine>(&*event);
    if (line == nullptr) continue;
    // The line is decoded where it lies and is not copied on its way to the
    // echo and the page; only the line that becomes the answer is kept.
    std::vector<std::string> text;
    text.push_back(std::move(line->bytes));
    decode_sidecar_line(text.front());
    echo_sidecar_line(run.echo_prefix, text.front());
    const bool stop = run.stop_test(text.front());
    if (stop) answer = text.front();
    if (run.emit_progress && app) emit_sidecar_lines(*app, "sidecar-update-progress", std::move(text));
    if (stop) break;
  }
  // Releasing the child here is what closes the sidecar's standard input.
  child.release();
  receiver.release();
  return answer;
}

UpdateRequest update_request(std::string command, std::string install_path,
                             std::string launcher_version, std::string update_guid) {
  UpdateRequest request;
  request.command = std::move(command);
  request.install_path = std::move(install_path);
  request.launcher_version = std::move(launcher_version);
  request.update_guid = std::move(update_guid);
  return request;
}

constexpr UpdateRun kCheckRun{"Sidecar (check_update): ", false, &meets_check_stop_test};
constexpr UpdateRun kDownloadRun{"Sidecar (download_update): ", true, &meets_download_stop_test};

}  // namespace

bool meets_check_stop_test(std::string_view line) {
  return contains(line, kQuotedStatus) &&
         (contains(line, "UP_TO_DATE") || contains(line, "UPDATE_AVAILABLE") ||
          contains(line, kQuotedError));
}

bool meets_download_stop_test(std::string_view line) {
  if (contains(line, kQuotedDownloaded)) return true;
  return contains(line, kQuotedStatus) && contains(line, kQuotedError);
}

Result<std::string> check_launcher_update_beside(const std::filesystem::path& launcher_exe,
                                                 std::shared_ptr<shell::AppHandle> app,
                                                 std::string install_path,
                                                 std::string launcher_version) {
  return run_update_sidecar(
      create_sidecar_command_beside(launcher_exe, kUpdateSidecarName),
      update_request("CHECK_UPDATE", std::move(install_path), std::move(launcher_version), ""), app,
      kCheckRun);
}

Result<std::string> download_launcher_update_beside(const std::filesystem::path& launcher_exe,
                                                    std::shared_ptr<shell::AppHandle> app,
                                                    std::string install_path,
                                                    std::string launcher_version,
                                                    std::string update_guid) {
  return run_update_sidecar(create_sidecar_command_beside(launcher_exe, kUpdateSidecarName),
                            update_request("DOWNLOAD_UPDATE", std::move(install_path),
                                           std::move(launcher_version), std::move(update_guid)),
                            app, kDownloadRun);
}

Result<std::string> check_launcher_update(std::shared_ptr<shell::AppHandle> app,
                                          std::string install_path, std::string launcher_version) {
  return run_update_sidecar(
      create_sidecar_command(kUpdateSidecarName),
      update_request("CHECK_UPDATE", std::move(install_path), std::move(launcher_version), ""), app,
      kCheckRun);
}

Result<std::string> download_launcher_update(std::shared_ptr<shell::AppHandle> app,
                                             std::string install_path,
                                             std::string launcher_version,
                                             std::string update_guid) {
  return run_update_sidecar(create_sidecar_command(kUpdateSidecarName),
                            update_request("DOWNLOAD_UPDATE", std::move(install_path),
                                           std::move(launcher_version), std::move(update_guid)),
                            app, kDownloadRun);
}

}  // namespace qvl::commands
