#pragma once
// The sidecar fault table: real fault_sidecar processes started through the
// launcher's own launch path (launch_game_beside: runner, request line,
// forwarding task, `sidecar-log` emits), each row repeated so a leak shows.
// After each row the launcher process must be back where it started: no
// child left (alive or zombie), no extra descriptor, no extra thread. Every
// sidecar reports the descriptors it was started with.
//
// Shared by the unit test (few cycles) and bench/sidecar_faults_bench (the
// full counts, the 1 GiB line and 200 sidecars at once).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands/game_commands.h"
#include "lib/commands/sidecar_commands.h"
#include "sidecar_test_support.h"

namespace qvl::test_support {

struct ProcessFigures {
  int descriptors = 0;
  int threads = 0;
  int children = 0;  // alive or zombie
  int zombies = 0;
  bool operator==(const ProcessFigures&) const = default;
};

inline long status_field_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

inline ProcessFigures process_figures() {
  ProcessFigures f;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir)) ++f.descriptors;
    }
    ::closedir(dir);
  }
  f.threads = static_cast<int>(status_field_kib("Threads"));
  const pid_t self = ::getpid();
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string text;
      std::getline(stat, text);
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent != self) continue;
      ++f.children;
      if (state == 'Z') ++f.zombies;
    }
    ::closedir(proc);
  }
  return f;
}

// The peak resident size so far, and a fresh start for it.
inline long peak_rss_kib() { return status_field_kib("VmHWM"); }
inline void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// What one sidecar's launch gave: the answer and every `sidecar-log` payload.
// Payloads above 1 MiB are kept as their size and whether they are all 'x'.
struct SidecarOutcome {
  std::mutex mutex;          // the forwarding task records, the row reads
  std::string launch_error;  // empty when the launch was answered with success
  std::vector<std::string> lines;
  std::vector<std::size_t> big_line_sizes;
  bool big_lines_all_x = true;
};

class OutcomeApp final : public shell::AppHandle {
 public:
  explicit OutcomeApp(SidecarOutcome& outcome) : outcome_(outcome) {}
  Status emit(std::string_view event, const shell::Json& payload) override {
    if (!payload.is_string()) {
      outcome_.lines.push_back("(a payload that is not text)");
      return success();
    }
    record(event, payload.get_ref<const std::string&>());
    return success();
  }
  // The relay hands its lines over this way; nothing is copied here.
  Status emit_strings(std::string_view event, std::vector<std::string> texts) override {
    for (const std::string& text : texts) record(event, text);
    return success();
  }

 private:
  void record(std::string_view event, const std::string& text) {
    std::lock_guard lock(outcome_.mutex);
    if (event != "sidecar-log") {
      outcome_.lines.push_back("(unexpected event)");
      return;
    }
    if (text.size() > (1u << 20)) {
      outcome_.big_line_sizes.push_back(text.size());
      outcome_.big_lines_all_x = outcome_.big_lines_all_x && text.find_first_not_of('x') == std::string::npos;
    } else {
      outcome_.lines.push_back(text);
    }
  }

  SidecarOutcome& outcome_;
};

struct FaultRow {
  std::string name;
  std::string scenario;  // the fault_sidecar scenario
  int cycles = 1;
  int at_once = 1;       // sidecars started together per cycle
  // An empty text when the outcome is right, else what is wrong.
  std::function<std::string(const SidecarOutcome&)> check;
};

struct RowFigures {
  int sidecars = 0;
  int wrong = 0;
  std::string first_wrong;
  ProcessFigures before;
  ProcessFigures after;
  bool settled = false;  // back to `before` within the time limit
  double seconds = 0;
  long peak_rss_kib = 0;  // of the whole process during the row
  long rss_before_kib = 0;
};

inline bool settle(const ProcessFigures& before, ProcessFigures& now, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    now = process_figures();
    if (now == before) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline RowFigures run_fault_row(const FaultRow& row, std::chrono::seconds settle_limit = std::chrono::seconds(30)) {
  LauncherFolder folder;
  folder.install("fault_sidecar", "launcher-sidecar.exe");
  std::ofstream(folder.path() / "scenario") << row.scenario;

  RowFigures figures;
  figures.before = process_figures();
  figures.rss_before_kib = status_field_kib("VmRSS");
  reset_peak_rss();
  const auto start = std::chrono::steady_clock::now();
  for (int cycle = 0; cycle < row.cycles; ++cycle) {
    std::vector<SidecarOutcome> outcomes(row.at_once);
    std::vector<std::weak_ptr<shell::AppHandle>> watches(row.at_once);
    std::latch go(row.at_once);
    std::vector<std::thread> starters;
    for (int i = 0; i < row.at_once; ++i) {
      starters.emplace_back([&, i] {
        auto app = std::make_shared<OutcomeApp>(outcomes[i]);
        watches[i] = app;
        commands::LaunchGameArgs args;
        args.profile = "fault";
        args.access_token = "token";
        go.arrive_and_wait();
        auto launched = commands::launch_game_beside(folder.launcher_exe(), std::move(app), std::move(args));
        if (!launched) outcomes[i].launch_error = launched.error();
      });
    }
    for (auto& starter : starters) starter.join();
    // The forwarding task holds the only other reference to its handle.
    for (auto& watch : watches) {
      wait_until([&] { return watch.expired(); });
    }
    for (int i = 0; i < row.at_once; ++i) {
      ++figures.sidecars;
      std::lock_guard lock(outcomes[i].mutex);
      std::string wrong = watches[i].expired() ? row.check(outcomes[i]) : "forwarding task still running";
      if (!wrong.empty() && figures.wrong++ == 0) figures.first_wrong = wrong;
    }
  }
  figures.settled = settle(figures.before, figures.after, settle_limit);
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.peak_rss_kib = peak_rss_kib();
  return figures;
}

// The checks of each scenario. Every sidecar's first line reports its
// descriptors ("fds-ok" when it saw only 0, 1 and 2).
inline std::string lines_are(const SidecarOutcome& o, const std::vector<std::string>& expected) {
  if (!o.launch_error.empty()) return "launch refused: " + o.launch_error;
  if (!o.big_line_sizes.empty()) return "an unexpected long line";
  if (o.lines == expected) return {};
  std::string got;
  for (const auto& line : o.lines) got += "[" + line + "]";
  return "lines " + got;
}

// U+FFFD for each maximal invalid part of the fault sidecar's mixed line.
inline const std::string kMixedDecoded =
    "a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80"
    "\xEF\xBF\xBD\xEF\xBF\xBD"
    "z"
    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
    "\xC3\xA9\n";
inline constexpr int kMixedBytes = 22;  // the raw line without its LF

inline std::vector<FaultRow> fault_rows(int cycles, int big_line_mib, int at_once) {
  std::vector<FaultRow> rows;
  rows.push_back({"exits before reading its request", "exit-before-read", cycles, 1, [](const SidecarOutcome& o) -> std::string {
                    // The request write may meet the closed pipe (then the
                    // call is refused with the write error and nothing is
                    // relayed) or land in the pipe before the sidecar exits.
                    if (!o.launch_error.empty()) {
                      if (o.launch_error != "Broken pipe (os error 32)") return "refused with " + o.launch_error;
                      return o.lines.empty() ? "" : "lines relayed after a refused launch";
                    }
                    if (o.lines.size() > 1 || (o.lines.size() == 1 && o.lines[0] != "fds-ok\n")) {
                      return lines_are(o, {"fds-ok\n"});
                    }
                    return {};
                  }});
  rows.push_back({"closes its output early and runs on", "close-output", cycles, 1, [](const SidecarOutcome& o) {
                    return lines_are(o, {"fds-ok\n", "before-close\n"});
                  }});
  rows.push_back({"killed by a signal mid-line", "killed-mid-line", cycles, 1, [](const SidecarOutcome& o) -> std::string {
                    // The half line arrives as the last line of the stream;
                    // the launcher may add its own ERROR line for the abnormal end.
                    if (o.lines.size() == 3 && o.lines[2].find("\"Status\":\"ERROR\"") != std::string::npos) {
                      return lines_are(o, {"fds-ok\n", "{\"Status\":\"PROGRESS\",\"Mess", o.lines[2]});
                    }
                    return lines_are(o, {"fds-ok\n", "{\"Status\":\"PROGRESS\",\"Mess"});
                  }});
  rows.push_back({"invalid UTF-8 split at every byte boundary", "utf8-split", cycles, 1, [](const SidecarOutcome& o) {
                    std::vector<std::string> expected{"fds-ok\n"};
                    expected.insert(expected.end(), kMixedBytes - 1, kMixedDecoded);
                    return lines_are(o, expected);
                  }});
  rows.push_back({"grandchild keeps the output open after the sidecar exits", "grandchild 20", cycles, 1,
                  [](const SidecarOutcome& o) { return lines_are(o, {"fds-ok\n", "grandchild\n"}); }});
  rows.push_back({std::to_string(at_once) + " sidecars at once", "short", std::max(1, cycles / 10), at_once,
                  [](const SidecarOutcome& o) {
                    return lines_are(o, {"fds-ok\n", "{\"Status\":\"PROGRESS\",\"Message\":\"working\",\"Progress\":50}\n",
                                         "{\"Status\":\"FINISHED\",\"Message\":\"done\",\"Progress\":100}\n"});
                  }});
  const std::size_t big = static_cast<std::size_t>(big_line_mib) << 20;
  rows.push_back({"one " + std::to_string(big_line_mib) + " MiB line without LF", "big-line " + std::to_string(big_line_mib), 1, 1,
                  [big](const SidecarOutcome& o) -> std::string {
                    if (!o.launch_error.empty()) return "launch refused: " + o.launch_error;
                    if (o.lines != std::vector<std::string>{"fds-ok\n"}) return "unexpected short lines";
                    if (o.big_line_sizes != std::vector<std::size_t>{big}) return "the long line did not arrive whole, once";
                    return o.big_lines_all_x ? "" : "the long line's bytes changed";
                  }});
  return rows;
}

}  // namespace qvl::test_support
