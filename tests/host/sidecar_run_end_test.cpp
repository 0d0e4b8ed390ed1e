// When a launch sidecar's own lines have ended its run, read as the page
// reads a status line, and the line the launcher adds for an abnormal end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "lib/sidecar/run_end.h"

namespace {

// Bytes asked of operator new by this thread while counting is on.
thread_local bool g_counting = false;
thread_local std::size_t g_allocated = 0;

}  // namespace

// Counts what the reader allocates; everything else passes straight through.
void* operator new(std::size_t size) {
  if (g_counting) g_allocated += size;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace qvl {
namespace {

// A status line whose message nests `depth` arrays around "ERROR".
std::string nested_line(const std::string& status, std::size_t depth) {
  return "{\"Status\":\"" + status + "\",\"Message\":" + std::string(depth, '[') + "\"ERROR\"" +
         std::string(depth, ']') + "}\n";
}

TEST(SidecarRunEnd, OnlyAnExactFinishedOrErrorStatusEndsTheRun) {
  struct Row {
    std::string line;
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
      {"{\"Message\":{\"Status\":\"ERROR\"}}\n", false},  // only the top level's key counts
      {"{\"Status\":\"ERROR\",\"Status\":\"PROGRESS\"}\n", false},  // the last of a repeated key
      {nested_line("DOWNLOADING", 100000), false},
      {nested_line("FINISHED", 100000), true},
  };
  for (const Row& row : rows) {
    RunEndWatch watch;
    watch.see_line(row.line);
    EXPECT_EQ(watch.run_ended(), row.ends) << row.line.substr(0, 80);
  }

  RunEndWatch reopened;
  reopened.see_line("{\"Status\":\"FINISHED\"}\n");
  reopened.see_line("{\"Status\":\"INITIALIZING\"}\n");
  EXPECT_FALSE(reopened.run_ended());
}

// Reading the status of a deeply nested line must not build the document: a
// node per level cost about thirty times the line's size, where reading a
// flat line of that size costs a few times it. All the allocations of one
// reading together stay under twice the line.
TEST(SidecarRunEnd, ADeeplyNestedLineIsReadWithoutKeepingItsLevels) {
  const std::string line = nested_line("ERROR", 1000000);
  g_allocated = 0;
  g_counting = true;
  const auto word = status_word(line);
  g_counting = false;
  EXPECT_EQ(word, "ERROR");
  EXPECT_LT(g_allocated, 2 * line.size());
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
