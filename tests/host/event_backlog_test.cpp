// The backlog of events bound for the page: its admission rule (an empty
// backlog admits any event, however large; otherwise both bounds hold), the
// batch text it hands to the event loop, and when the consumer must be woken.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/common/event_backlog.h"
#include "sidecar_test_support.h"

namespace qvl::shell {
namespace {

using test_support::wait_until;

TEST(EventBacklogAdmission, EmptyAdmitsAnythingOtherwiseBothBoundsHold) {
  const BacklogLimits limits{3, 100};
  struct Row {
    const char* name;
    std::size_t held_events, held_bytes, adding_events, adding_bytes;
    bool admitted;
  };
  const Row rows[] = {
      {"empty, small", 0, 0, 1, 10, true},
      {"empty, larger than the byte bound", 0, 0, 1, 1000, true},
      {"empty, more events than the bound", 0, 0, 5, 50, true},
      {"within both bounds", 2, 60, 1, 40, true},
      {"one byte over", 2, 60, 1, 41, false},
      {"one event over", 3, 10, 1, 1, false},
      {"large event behind a small one", 1, 1, 1, 1000, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(flow_admits(limits, row.held_events, row.held_bytes, row.adding_events, row.adding_bytes),
              row.admitted)
        << row.name;
  }
}

TEST(EventBacklogAdmission, EventLargerThanTheBoundWaitsOnlyUntilTheBacklogIsEmpty) {
  EventBacklog backlog({4, 64});
  EXPECT_TRUE(backlog.push_string("e", "small", true));  // wakes the idle consumer

  const std::string huge(1000, 'x');
  std::atomic<bool> admitted{false};
  std::thread producer([&] {
    EXPECT_FALSE(backlog.push_string("e", huge, true));  // the consumer is already due
    admitted = true;
  });
  // It cannot join a backlog that holds something...
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(admitted.load());
  // ...and is admitted as soon as the backlog has been taken.
  EventBacklog::Batch first = backlog.take();
  EXPECT_EQ(first.events, 1u);
  ASSERT_TRUE(wait_until([&] { return admitted.load(); }));
  producer.join();

  EXPECT_TRUE(backlog.delivered());  // more is held: take again
  EventBacklog::Batch second = backlog.take();
  EXPECT_EQ(second.events, 1u);
  EXPECT_EQ(Json::parse(second.text), Json::array({"e", Json::array({huge})}));

  // A huge event reaching an empty backlog never waits, even for a producer
  // that may wait.
  EXPECT_FALSE(backlog.delivered());
  std::atomic<bool> done{false};
  std::thread alone([&] {
    EXPECT_TRUE(backlog.push_string("e", std::string(5000, 'y'), true));
    done = true;
  });
  ASSERT_TRUE(wait_until([&] { return done.load(); }));
  alone.join();
  EXPECT_EQ(backlog.take().events, 1u);
}

TEST(EventBacklogAdmission, TheEventLoopNeverWaits) {
  EventBacklog backlog({2, 64});
  backlog.push_string("e", "a", false);
  backlog.push_string("e", "b", false);
  backlog.push_string("e", std::string(500, 'c'), false);
  EXPECT_EQ(backlog.take().events, 3u);
}

// A batch is a list of runs of one name each, [name, [payload, ...], ...]:
// events of the same name in a row share a run, another name opens one.
TEST(EventBacklogBatch, RunsOfOneNameInOrderWithEscapesAndAnyJsonPayload) {
  EventBacklog backlog;
  backlog.push_strings("sidecar-log", {"a\"b\\c\r\n", std::string("nul\0 \x01 \x1f end", 13)}, true);
  backlog.push_string("sidecar-log", "Привет \xEF\xBF\xBD", true);
  backlog.push_json("other", Json{{"k", 1}}, true);
  backlog.push_string("sidecar-log", "", true);
  backlog.push_strings("sidecar-log", {"x"}, true);
  EventBacklog::Batch batch = backlog.take();
  EXPECT_EQ(batch.events, 6u);
  EXPECT_EQ(batch.end_mark, 6u);
  EXPECT_EQ(backlog.emitted(), 6u);
  const Json expected = Json::array({
      "sidecar-log",
      Json::array({"a\"b\\c\r\n", std::string("nul\0 \x01 \x1f end", 13), "Привет \xEF\xBF\xBD"}),
      "other",
      Json::array({Json{{"k", 1}}}),
      "sidecar-log",
      Json::array({"", "x"}),
  });
  EXPECT_EQ(Json::parse(batch.text), expected);

  // A new batch starts its own runs.
  backlog.push_string("other", "y", true);
  EXPECT_EQ(Json::parse(backlog.take().text), Json::array({"other", Json::array({"y"})}));
  // Non-ASCII text travels as its UTF-8 bytes, control characters escaped.
  EXPECT_NE(batch.text.find("Привет"), std::string::npos);
  EXPECT_NE(batch.text.find("\\u0000 \\u0001 \\u001f"), std::string::npos);
}

TEST(EventBacklogBatch, ConsumerIsWokenOncePerIdleSpell) {
  EventBacklog backlog;
  EXPECT_TRUE(backlog.push_string("e", "1", true));
  EXPECT_FALSE(backlog.push_string("e", "2", true));
  EXPECT_EQ(backlog.take().events, 2u);
  EXPECT_FALSE(backlog.push_string("e", "3", true));  // a delivery is still in flight
  EXPECT_TRUE(backlog.delivered());
  EXPECT_EQ(backlog.take().events, 1u);
  EXPECT_FALSE(backlog.delivered());  // idle now
  EXPECT_TRUE(backlog.push_string("e", "4", true));
  EventBacklog::Batch batch = backlog.take();
  EXPECT_EQ(batch.end_mark, 4u);
  EXPECT_FALSE(backlog.delivered());
  EventBacklog::Batch empty = backlog.take();
  EXPECT_TRUE(empty.text.empty());
  EXPECT_EQ(empty.events, 0u);
}

TEST(EventBacklogBatch, SizeOfAStringIsWhatItTakesWritten) {
  for (std::string_view text : {std::string_view(""), std::string_view("plain"), std::string_view("\"\\\b\f\n\r\t"),
                                std::string_view("\x01\x7f", 2), std::string_view("ё")}) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out.size(), json_string_size(text)) << out;
    EXPECT_EQ(Json::parse(out).get<std::string>(), text);
  }
}

// A long batch goes to the page in pieces, each of which must be whole UTF-8
// on its own: the pieces join back to the text, none is longer than asked,
// and none starts inside a character.
TEST(EventBacklogBatch, PiecesCutOnlyBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t piece;
    std::vector<std::size_t> ends;
  };
  const std::string mixed = "\xd0\xb6\xe2\x82\xac\xf0\x9d\x84\x9ex";  // ж € 𝄞 x: 2, 3, 4 and 1 bytes
  const std::vector<Case> cases = {
      {"", 4, {}},
      {"abcdefghij", 4, {4, 8, 10}},
      {"abcd", 4, {4}},
      {mixed, 4, {2, 5, 9, 10}},
      {mixed, 6, {5, 10}},
      {mixed + mixed, 7, {5, 12, 19, 20}},
      // Not UTF-8 (only continuation bytes): cut at the size asked, never stuck.
      {std::string(9, '\x80'), 4, {4, 8, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_piece_ends(c.text, c.piece), c.ends) << c.text << " / " << c.piece;
  }
  // A long text of mixed characters: every piece is within the size and
  // starts on a character.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += mixed;
  const std::vector<std::size_t> ends = utf8_piece_ends(text, 64);
  std::size_t from = 0;
  for (std::size_t end : ends) {
    EXPECT_LE(end - from, 64u);
    EXPECT_GT(end, from);
    EXPECT_NE(static_cast<unsigned char>(text[from]) & 0xC0, 0x80) << from;
    from = end;
  }
  EXPECT_EQ(from, text.size());
}

}  // namespace
}  // namespace qvl::shell
