// The sidecar fault table with the full counts: real fault_sidecar processes
// through the launcher's launch path, 1,000 cycles of each cheap row, 200
// sidecars at once, and one 1 GiB line without LF, whose row also reports
// the process's peak resident memory against the line. After each row the
// process must have no child left (alive or zombie) and as many descriptors
// and threads as before it. The same rows run with few cycles in the unit
// tests (SidecarFaults).
//
// The relay echoes every line on standard output: send it to /dev/null. The
// table goes to standard error.
//
//   sidecar_faults_bench [--cycles N] [--big-line-mib M] [--at-once K] [--only TEXT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sidecar_fault_table.h"

int main(int argc, char** argv) {
  int cycles = 1000;
  int big_line_mib = 1024;
  int at_once = 200;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cycles") == 0) cycles = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--big-line-mib") == 0) big_line_mib = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--at-once") == 0) at_once = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  using namespace qvl::test_support;
  bool all_pass = true;
  std::fprintf(stderr, "%-58s %9s %6s %8s %9s %9s %8s %s\n", "row", "sidecars", "wrong", "seconds", "fds", "threads",
               "left", "memory");
  for (const FaultRow& row : fault_rows(cycles, big_line_mib, at_once)) {
    if (!only.empty() && row.name.find(only) == std::string::npos) continue;
    const RowFigures f = run_fault_row(row, std::chrono::seconds(120));
    const bool pass = f.wrong == 0 && f.settled && f.after.zombies == 0;
    all_pass = all_pass && pass;
    std::string memory;
    if (row.scenario.rfind("big-line", 0) == 0) {
      const double line_kib = static_cast<double>(big_line_mib) * 1024;
      char text[160];
      std::snprintf(text, sizeof text, "RSS before %.0f MiB, peak %.0f MiB: peak %.2f lines, growth %.2f lines",
                    f.rss_before_kib / 1024.0, f.peak_rss_kib / 1024.0, f.peak_rss_kib / line_kib,
                    (f.peak_rss_kib - f.rss_before_kib) / line_kib);
      memory = text;
    }
    std::fprintf(stderr, "%-58s %9d %6d %8.1f %4d->%-4d %4d->%-4d %3d/%-3d %s %s\n", row.name.c_str(), f.sidecars,
                 f.wrong, f.seconds, f.before.descriptors, f.after.descriptors, f.before.threads, f.after.threads,
                 f.after.children, f.after.zombies, memory.c_str(), pass ? "PASS" : "FAIL");
    if (f.wrong > 0) std::fprintf(stderr, "  first wrong outcome: %s\n", f.first_wrong.c_str());
  }
  return all_pass ? 0 : 1;
}
