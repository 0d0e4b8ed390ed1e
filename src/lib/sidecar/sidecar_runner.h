#pragma once
// The child-process runner for sidecars: starts a sidecar with its three
// standard streams piped and delivers its output as events on a bounded
// channel. The lines of one read travel as one group, so a flood of short
// lines does not cost a thread hand-over per line; a reader still waits
// while the consumer is behind. The launcher never waits for, tracks or
// stops a sidecar; the runner's own threads reap it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/result.h"
#include "lib/sidecar/event_channel.h"

namespace qvl {

// One line of the sidecar's standard output, terminator included.
struct StdoutLine {
  std::string bytes;
};
// The same for standard error.
struct StderrLine {
  std::string bytes;
};
// Reading a stream or waiting for the process failed.
struct SidecarError {
  std::string text;
};
// The process ended; always the last event of a sidecar.
struct Terminated {
  std::optional<int> code;
  std::optional<int> signal;
};

using SidecarEvent = std::variant<StdoutLine, StderrLine, SidecarError, Terminated>;

// The reading end of a sidecar's event channel. Releasing it (or destroying
// it) drops later events while the runner keeps draining the pipes.
class SidecarReceiver {
 public:
  explicit SidecarReceiver(std::shared_ptr<GroupChannel<SidecarEvent>> channel);
  SidecarReceiver(SidecarReceiver&&) noexcept = default;
  SidecarReceiver& operator=(SidecarReceiver&& other) noexcept;
  ~SidecarReceiver();

  // Waits for the next event; nothing once the channel has closed.
  std::optional<SidecarEvent> receive();
  // Waits for events and takes every one that has arrived, in order; an
  // empty group once the channel has closed.
  std::vector<SidecarEvent> receive_all();
  void release();

 private:
  std::shared_ptr<GroupChannel<SidecarEvent>> channel_;
  std::vector<SidecarEvent> group_;  // taken, not yet handed out by receive()
  std::size_t next_ = 0;
};

// The launcher's end of a sidecar's standard input. Releasing it closes that
// input and nothing else: the process runs on and its events keep coming.
class SidecarChild {
 public:
  explicit SidecarChild(int stdin_fd);
  SidecarChild(SidecarChild&& other) noexcept;
  SidecarChild& operator=(SidecarChild&& other) noexcept;
  ~SidecarChild();

  // Writes all bytes in one operation, or gives the system's text.
  Status write(std::string_view bytes);
  void release();

 private:
  int stdin_fd_ = -1;
};

// A sidecar ready to start: the resolved program path.
struct SidecarCommand {
  std::filesystem::path program;
};

struct SpawnedSidecar {
  SidecarReceiver receiver;
  SidecarChild child;
};

// The sidecar `name` beside the running launcher.
Result<SidecarCommand> create_sidecar_command(std::string_view name);
// The sidecar `name` beside the given launcher executable path.
Result<SidecarCommand> create_sidecar_command_beside(const std::filesystem::path& launcher_exe,
                                                     std::string_view name);

// Starts the program with no arguments, the launcher's environment and
// working folder, and piped standard streams. On failure nothing is running
// and the error is the system's text.
Result<SpawnedSidecar> spawn_sidecar(const SidecarCommand& command);

// Writing to a pipe whose reader has gone must fail with EPIPE, not end the
// launcher; called once before the first such write, safe to call again.
void ignore_sigpipe();

}  // namespace qvl
