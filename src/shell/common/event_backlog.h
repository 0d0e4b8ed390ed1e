#pragma once
// Events bound for the page, waiting for the event loop to deliver them. They
// are kept as the text of their delivery batch, so taking a batch costs no
// further copy of a payload: a JSON array of runs of events of one name,
// [name, [payload, ...], name, [payload, ...], ...], in emission order.
//
// Producers on other threads wait while the backlog is full, which keeps a
// flood from growing memory without bound. An event is always admitted when
// the backlog is empty, so an event larger than the byte bound is delivered
// alone instead of waiting for room that can never come.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/flow_limits.h"

namespace qvl::shell {

using BacklogLimits = FlowLimits;

// The bytes `text` takes as a JSON string, quotes included.
std::size_t json_string_size(std::string_view text);
// Appends `text` as a JSON string; `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// Where to cut `text` (valid UTF-8) into pieces of at most `piece_bytes`
// (at least 4) so that no character is split: the end offset of each piece,
// the last being text.size(). Empty text gives no piece.
std::vector<std::size_t> utf8_piece_ends(std::string_view text, std::size_t piece_bytes);

class EventBacklog {
 public:
  explicit EventBacklog(BacklogLimits limits = {}) : limits_(limits) {}

  // Adds one event per text, in order, each with the text as its string
  // payload (valid UTF-8). The texts are released as soon as they are
  // written into the batch, before any wait, so a long line is held at most
  // twice at once. When `may_wait`, waits until the backlog admits them (the
  // event loop itself must never wait for itself). Returns true when the
  // consumer was idle and must now be woken.
  bool push_strings(std::string_view name, std::vector<std::string>&& texts, bool may_wait);
  bool push_string(std::string_view name, std::string_view text, bool may_wait);
  bool push_json(std::string_view name, const nlohmann::json& payload, bool may_wait);

  struct Batch {
    std::string text;  // the batch's JSON text (see above); empty when nothing was taken
    std::size_t events = 0;
    std::uint64_t end_mark = 0;  // emitted() once this batch is delivered
  };
  // Takes everything held. When nothing is held the consumer becomes idle
  // and the batch is empty.
  Batch take();
  // The consumer has delivered what it took. Returns true when more is held
  // and it must take again; otherwise it becomes idle.
  bool delivered();

  // How many events have been added so far.
  std::uint64_t emitted();
  std::size_t held_bytes();

 private:
  bool add(std::string_view name, std::string&& fragment, std::size_t payloads_at, std::size_t events,
           bool may_wait);

  const BacklogLimits limits_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::string text_;      // "[" and the runs so far; the last run is left open
  std::string run_name_;  // the name of the open run
  std::size_t events_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t emitted_ = 0;
  int waiting_ = 0;
  bool consumer_busy_ = false;
};

}  // namespace qvl::shell
