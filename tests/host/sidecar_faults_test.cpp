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
    run_fault_row(warm_up);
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

}  // namespace
}  // namespace qvl::test_support
