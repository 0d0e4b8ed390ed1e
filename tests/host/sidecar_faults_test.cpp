// The sidecar fault table with few cycles per row; bench/sidecar_faults_bench
// runs the same rows with the full counts (1,000 cycles, a 1 GiB line, 200
// sidecars at once).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "sidecar_fault_table.h"

namespace qvl::test_support {
namespace {

// The relay echoes every line on standard output; the rows send it nowhere.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(SidecarFaults, EveryRowRelaysWhatItShouldAndLeavesNothingBehind) {
  {
    // A first sidecar brings up whatever a runtime starts once (a sanitizer's
    // own thread, say), so the rows' figures start from the settled state.
    QuietStdout quiet;
    FaultRow warm_up = fault_rows(1, 1, 1).back();
    warm_up.scenario = "short";
    warm_up.check = [](const SidecarOutcome&) { return std::string(); };
    run_fault_row(warm_up, std::chrono::seconds(3));
  }
  for (const FaultRow& row : fault_rows(/*cycles=*/10, /*big_line_mib=*/16, /*at_once=*/20)) {
    SCOPED_TRACE(row.name);
    RowFigures figures;
    {
      QuietStdout quiet;  // gtest reports on standard output too
      figures = run_fault_row(row);
    }
    EXPECT_EQ(figures.wrong, 0) << figures.first_wrong;
    EXPECT_TRUE(figures.settled) << "descriptors " << figures.before.descriptors << " -> " << figures.after.descriptors
                                 << ", threads " << figures.before.threads << " -> " << figures.after.threads
                                 << ", children " << figures.after.children << " (zombies " << figures.after.zombies
                                 << ")";
    EXPECT_EQ(figures.after.zombies, 0);
  }
}

// A start that fails (no sidecar beside the launcher) is answered at once,
// while the runner's three threads made for it end by themselves just
// after; nothing of them may stay. (A fuzzing run's leak check once caught
// their shared state in that moment.)
TEST(SidecarFaults, FailedStartsLeaveNoThreadOrDescriptorBehind) {
  LauncherFolder empty;
  ProcessFigures before;
  for (int i = 0; i < 201; ++i) {
    if (i == 1) {
      // Counted once the first start's threads are gone: a sanitizer's own
      // thread starts with the first thread of the process.
      for (int same = 0; same < 20;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const ProcessFigures now = process_figures();
        same = now == before ? same + 1 : 0;
        before = now;
      }
    }
    SidecarOutcome outcome;
    commands::LaunchGameArgs args;
    auto launched =
        commands::launch_game_beside(empty.launcher_exe(), std::make_shared<OutcomeApp>(outcome), std::move(args));
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error(), "No such file or directory (os error 2)");
  }
  ProcessFigures after;
  EXPECT_TRUE(settle(before, after, std::chrono::seconds(30)))
      << "descriptors " << before.descriptors << " -> " << after.descriptors << ", threads " << before.threads
      << " -> " << after.threads;
}

}  // namespace
}  // namespace qvl::test_support
