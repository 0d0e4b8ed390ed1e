// When a launch sidecar's own lines have ended its run, read as the page
// reads a status line, and the line the launcher adds for an abnormal end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/sidecar/run_end.h"

namespace qvl {
namespace {

TEST(SidecarRunEnd, OnlyAnExactFinishedOrErrorStatusEndsTheRun) {
  struct Row {
    const char* line;
    bool ends;
  };
  const Row rows[] = {
      {"{\"Status\":\"FINISHED\",\"Message\":\"done\",\"Progress\":100}\n", true},
      {"  {\"Status\":\"ERROR\"}\r\n", true},
      {"{\"Status\":\"\\u0046INISHED\"}\n", true},  // as JSON.parse reads it
      {"{\"Status\":\"finished\"}\n", false},       // compared exactly
      {"{\"Message\":\"FINISHED\"}\n", false},
      {"{\"Status\":[\"ERROR\"]}\n", false},
      {"[\"ERROR\"]\n", false},
      {"ERROR: not JSON\n", false},
      {"{\"Status\":\"FINISHED\"} trailing\n", false},
      {"{\"Status\":\"PROGRESS\",\"Message\":\"ERROR 50%\"}\n", false},
  };
  for (const Row& row : rows) {
    RunEndWatch watch;
    watch.see_line(row.line);
    EXPECT_EQ(watch.run_ended(), row.ends) << row.line;
  }

  RunEndWatch reopened;
  reopened.see_line("{\"Status\":\"FINISHED\"}\n");
  reopened.see_line("{\"Status\":\"INITIALIZING\"}\n");
  EXPECT_FALSE(reopened.run_ended());
}

TEST(SidecarRunEnd, ClosingLineNamesTheExitOnlyForAnAbnormalEndOfAnOpenRun) {
  RunEndWatch open;
  EXPECT_EQ(open.closing_line({3, std::nullopt}),
            "{\"Status\":\"ERROR\",\"Message\":\"Игра завершилась с ошибкой (код 3)\"}\n");
  EXPECT_EQ(open.closing_line({std::nullopt, 9}),
            "{\"Status\":\"ERROR\",\"Message\":\"Игра завершилась по сигналу 9\"}\n");
  EXPECT_EQ(open.closing_line({0, std::nullopt}), std::nullopt);
  EXPECT_EQ(open.closing_line({std::nullopt, std::nullopt}), std::nullopt);

  RunEndWatch ended;
  ended.see_line("{\"Status\":\"ERROR\",\"Message\":\"no space\"}\n");
  EXPECT_EQ(ended.closing_line({1, std::nullopt}), std::nullopt);
}

}  // namespace
}  // namespace qvl
