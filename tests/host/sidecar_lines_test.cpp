/*
 * Checks three steps of handling sidecar output. LineCutter turns raw pipe reads into lines,
 * utf8_lossy turns line bytes into valid UTF-8, and echo_sidecar_line / echo_sidecar_line_to copy
 * a line to a stream. The cutting cases go through a helper that plays every read in order and
 * then asks finish() for the unterminated tail, so each expected list ends with any partial last
 * line. The echo tests write to a temporary file, to a pipe with no reader and to a closed
 * descriptor 1, then capture stdout to show echoing still works afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/utf8.h"
#include "lib/sidecar/line_cutter.h"
#include "lib/sidecar/sidecar_output.h"
#include "sidecar_test_support.h"

namespace qvl {
namespace {

// One cutting scenario: a label printed on failure, the chunks in the order the pipe returned
// them, and the lines expected out.
struct CutCase {
  const char* what;
  std::vector<std::string> reads;  // what each pipe read returned
  std::vector<std::string> lines;  // delivered lines, end of stream included
};

// All reads go through one LineCutter so its state carries across reads, as "ab", "cd", "e\nf"
// gives "abcde\n" and then "f" from finish(). An empty optional from finish(), as after "one\n",
// adds no line.
std::vector<std::string> cut(const std::vector<std::string>& reads) {
  LineCutter cutter;
  std::vector<std::string> lines;
  for (const auto& read : reads) {
    cutter.feed(read, [&](std::string&& line) { lines.push_back(std::move(line)); });
  }
  if (auto rest = cutter.finish()) lines.push_back(std::move(*rest));
  return lines;
}

// The cases fix the rule: an LF ends a line, and a CR ends one only when no LF follows it in the
// same read. Tracing "x\n", "a\rb\nc\rd": the second read holds an LF, so "a\rb\n" is cut first;
// the rest "c\rd" has none, so it is cut after the CR, and "d" is the tail.
TEST(SidecarLineCutting, CutsAtFirstLfElseFirstCrOfEachRead) {
  const CutCase cases[] = {
      {"CR LF stays with its line", {"abc\r\n"}, {"abc\r\n"}},
      {"CR ends one read, LF starts the next", {"abc\r", "\ndef\n"}, {"abc\r", "\n", "def\n"}},
      {"a CR b LF in one read is one line", {"a\rb\n"}, {"a\rb\n"}},
      {"a CR b without LF: b joins what follows", {"a\rb", "c\n"}, {"a\r", "bc\n"}},
      {"CRs only", {"a\rb\rc"}, {"a\r", "b\r", "c"}},
      {"LF wins over an earlier CR in the rest", {"x\n", "a\rb\nc\rd"}, {"x\n", "a\rb\n", "c\r", "d"}},
      {"last line without terminator", {"one\ntwo"}, {"one\n", "two"}},
      {"line spanning several reads", {"ab", "cd", "e\nf"}, {"abcde\n", "f"}},
      {"several lines in one read", {"a\nb\n\nc\n"}, {"a\n", "b\n", "\n", "c\n"}},
      {"empty tail gives no line", {"one\n"}, {"one\n"}},
      {"no output gives no line", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut(c.reads), c.lines) << c.what;
  }
}

// r is the three-byte UTF-8 form of the replacement character. A truncated multi-byte start gives
// one r for the whole prefix, so "\xE2\x82(" becomes r + "(". Overlong, surrogate and out-of-range
// forms give one r per byte. Terminators pass through unchanged.
TEST(SidecarLineDecoding, ReplacesEachInvalidSequenceAndKeepsTerminator) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"abc\r\n", "abc\r\n"},
      {"\xC3\x28\n", r + "(\n"},
      {"Статус: готово\n", "Статус: готово\n"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x82\x28", r + "("},                  // truncated sequence is one replacement
      {"end \xE2\x82", "end " + r},                // cut off by the end of the line
      {"\xC0\xAF", r + r},                         // overlong form
      {"\xED\xA0\x80", r + r + r},                 // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},         // above U+10FFFF
      {"\xFF\x80x", r + r + "x"},
  };
  for (const auto& [bytes, text] : cases) {
    // PrintToString shows the raw input bytes in escaped form, since they may not be printable.
    EXPECT_EQ(utf8_lossy(bytes), text) << testing::PrintToString(bytes);
  }
}

// Echo writes the prefix, then the line exactly as given with its own CR LF, then one more LF. A
// terminated line is therefore followed by an empty line.
TEST(SidecarEcho, WritesPrefixTextAndOneLineFeed) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  echo_sidecar_line_to(file, "Sidecar: ", "abc\r\n");
  echo_sidecar_line_to(file, "Sidecar (toggle): ", "last");
  std::rewind(file);
  char buffer[256] = {};
  std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, count), "Sidecar: abc\r\n\nSidecar (toggle): last\n");
}

// Neither the write into a pipe with no reader nor the write to a closed descriptor 1 may end the
// process. The final capture proves stdout works again once descriptor 1 is restored.
TEST(SidecarEcho, IsDroppedWhenStandardOutputIsBrokenOrClosed) {
  // A pipe whose reader has gone: the write fails with EPIPE, not a signal.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  std::FILE* broken = ::fdopen(fds[1], "w");
  ASSERT_NE(broken, nullptr);
  echo_sidecar_line_to(broken, "Sidecar: ", "into a broken pipe\n");
  std::fclose(broken);

  // Standard output itself closed.
  std::fflush(stdout);
  // Descriptor 1 is duplicated before it is closed so that dup2 can put it back. The flush before
  // this keeps buffered text from being lost into the closed descriptor.
  int saved = ::dup(1);
  ::close(1);
  echo_sidecar_line("Sidecar: ", "into a closed stream\n");
  ::dup2(saved, 1);
  ::close(saved);

  test_support::StdoutCapture capture;
  echo_sidecar_line("Sidecar: ", "after\n");
  EXPECT_EQ(capture.finish(), "Sidecar: after\n\n");
}

}  // namespace
}  // namespace qvl
