// 200 sidecars started at once through `launch_game`, from 200 threads
// released together, with a recording application handle. Afterwards every
// sidecar must have been reaped by the runner (no child of this process left,
// no zombie), every line delivered, and the open descriptors and threads of
// this process back where they were. Repeated for a few rounds so a leak
// shows as growth.
//
// The sidecar is launcher-sidecar.exe beside this program (the launcher's own
// lookup rule). The sidecars' echoes go to standard output, which is sent to
// /dev/null; the figures are written to standard error as "key value" lines.
//
//   many_sidecars_bench [--count N] [--rounds R] [--timeout-s S]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands/game_commands.h"

namespace {

using Clock = std::chrono::steady_clock;

class RecordingApp final : public qvl::shell::AppHandle {
 public:
  qvl::Status emit(std::string_view event, const qvl::shell::Json& payload) override {
    if (event == "sidecar-log" && payload.is_string()) lines.fetch_add(1);
    return qvl::success();
  }
  std::atomic<long> lines{0};
};

int open_descriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

long own_threads() {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  long threads = -1;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "Threads:", 8) == 0) threads = std::strtol(line + 8, nullptr, 10);
  }
  std::fclose(file);
  return threads;
}

struct Children {
  int alive = 0;
  int zombies = 0;
};

// This process's children, from /proc (waiting for them here would take the
// runner's job).
Children own_children() {
  Children children;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    char path[64], buffer[512];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) continue;
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[n] = '\0';
    const char* close = std::strrchr(buffer, ')');
    char state = 0;
    int ppid = 0;
    if (close == nullptr || std::sscanf(close + 2, "%c %d", &state, &ppid) != 2 || ppid != self) continue;
    if (state == 'Z') ++children.zombies;
    else ++children.alive;
  }
  closedir(proc);
  return children;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200, rounds = 3;
  double timeout_s = 60;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (arg == "--timeout-s" && i + 1 < argc) timeout_s = std::atof(argv[++i]);
  }

  // The echoes go nowhere; stdio's buffer of standard output is made before
  // the baseline so it is not counted as a leak.
  std::fflush(stdout);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null_fd, 1);
  close(null_fd);
  std::fputs("", stdout);

  const int fds_before = open_descriptors();
  const long threads_before = own_threads();
  std::fprintf(stderr, "sidecars_per_round %d\nrounds %d\n", count, rounds);
  std::fprintf(stderr, "fds_before %d\nthreads_before %ld\n", fds_before, threads_before);

  auto app = std::make_shared<RecordingApp>();
  bool all_ok = true;
  long expected_lines = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::latch go(count + 1);
    std::atomic<int> started{0};
    std::mutex errors_mutex;
    std::map<std::string, int> errors;
    std::vector<std::thread> callers;
    for (int i = 0; i < count; ++i) {
      callers.emplace_back([&, i] {
        qvl::commands::LaunchGameArgs args;
        args.profile = "bench";
        args.user_name = "player" + std::to_string(i);
        args.ram = 2048;
        args.width = 1280;
        args.height = 720;
        go.arrive_and_wait();
        auto answer = qvl::commands::launch_game(app, std::move(args));
        if (answer && answer.value() == "Sidecar started") {
          started.fetch_add(1);
        } else {
          std::lock_guard lock(errors_mutex);
          ++errors[answer ? answer.value() : answer.error()];
        }
      });
    }
    const auto start = Clock::now();
    go.arrive_and_wait();
    for (auto& caller : callers) caller.join();
    const double started_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    expected_lines += 3L * started.load();

    // Settled: every line delivered, no child left, descriptors and threads
    // back to the baseline.
    Children children;
    int fds = 0;
    long threads = 0;
    bool settled = false;
    while (std::chrono::duration<double>(Clock::now() - start).count() < timeout_s) {
      children = own_children();
      fds = open_descriptors();
      threads = own_threads();
      if (app->lines.load() >= expected_lines && children.alive == 0 && children.zombies == 0 &&
          fds == fds_before && threads == threads_before) {
        settled = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double settled_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::fprintf(stderr, "round %d started %d of %d in %.1f ms\n", round, started.load(), count, started_ms);
    for (const auto& [text, n] : errors) std::fprintf(stderr, "round %d error x%d: %s\n", round, n, text.c_str());
    std::fprintf(stderr,
                 "round %d %s after %.1f ms: lines %ld of %ld, children alive %d, zombies %d, fds %d, "
                 "threads %ld\n",
                 round, settled ? "settled" : "NOT settled", settled_ms, app->lines.load(), expected_lines,
                 children.alive, children.zombies, fds, threads);
    all_ok = all_ok && settled && started.load() == count;
  }
  const Children children = own_children();
  std::fprintf(stderr, "fds_after %d\nthreads_after %ld\nchildren_after %d\nzombies_after %d\nlines %ld\n",
               open_descriptors(), own_threads(), children.alive, children.zombies, app->lines.load());
  std::fprintf(stderr, "result %s\n", all_ok ? "PASS" : "FAIL");
  return all_ok ? 0 : 1;
}
