#pragma once
// Whether a launch sidecar's own status lines ended its run, and the status
// line the launcher adds when the sidecar ends abnormally while its run is
// still open, so the page never shows a failed game as running.
#include <optional>
#include <string>
#include <string_view>

#include "lib/sidecar/sidecar_runner.h"

namespace qvl {

// The status word of a line as the page reads it (a JSON object's "Status"
// text), or nothing when the line is no such object.
std::optional<std::string> status_word(std::string_view line);

class RunEndWatch {
 public:
  // Follows one relayed stdout line: "FINISHED" and "ERROR" end the run as
  // the page sees it, "INITIALIZING" opens it again.
  void see_line(std::string_view line);
  bool run_ended() const { return ended_; }

  // For a sidecar that ended with a non-zero exit code or by a signal while
  // its run was open: one "ERROR" status line naming the exit, terminator
  // included. Nothing for a clean exit or a run its own lines ended.
  std::optional<std::string> closing_line(const Terminated& end) const;

 private:
  bool ended_ = false;
};

}  // namespace qvl
