#include "shell/common/event_backlog.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qvl::shell {
namespace {

// How each byte is written inside a JSON string: 0 as is, else the length of
// its escape (\" \\ \b \t \n \f \r, or \u00XX for other control characters).
// A table, since every byte of every line passes through it.
constexpr std::array<unsigned char, 256> kEscapeLength = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = 6;
  for (unsigned char byte : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) table[byte] = 2;
  return table;
}();

constexpr unsigned char escape_length(unsigned char byte) { return kEscapeLength[byte]; }

// A fragment is one run of events of one name as it will stand in a batch:
// a separator byte, the name, "," and "[", then the payloads joined by ","
// (the run's closing bracket comes later). There is room for the closing
// "]]" a batch may get at its end, so neither makes a large fragment grow by
// copying.
struct Fragment {
  std::string text;
  std::size_t payloads_at = 0;  // where the first payload starts
};

Fragment open_fragment(std::string_view name, std::size_t payloads_size) {
  Fragment fragment;
  const std::size_t head = 1 + json_string_size(name) + 2;
  fragment.text.reserve(head + payloads_size + 2);
  fragment.text.push_back(',');
  append_json_string(fragment.text, name);
  fragment.text.append(",[");
  fragment.payloads_at = fragment.text.size();
  return fragment;
}

}  // namespace

std::size_t json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (char c : text) {
    // An escape replaces its one byte (a table entry of 0 adds nothing).
    const unsigned char length = escape_length(static_cast<unsigned char>(c));
    size += length - (length != 0);
  }
  return size;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (escape_length(byte) == 0) continue;
    out.append(text.substr(plain_from, i - plain_from));
    plain_from = i + 1;
    out.push_back('\\');
    switch (byte) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\t': out.push_back('t'); break;
      case '\n': out.push_back('n'); break;
      case '\f': out.push_back('f'); break;
      case '\r': out.push_back('r'); break;
      default:
        out.append("u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0f]);
    }
  }
  out.append(text.substr(plain_from));
  out.push_back('"');
}

std::vector<std::size_t> utf8_piece_ends(std::string_view text, std::size_t piece_bytes) {
  std::vector<std::size_t> ends;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t limit = std::min(end + std::max<std::size_t>(piece_bytes, 1), text.size());
    // Back off continuation bytes (10xxxxxx) so the next piece starts a
    // character; a character is at most four bytes long. Text that is not
    // UTF-8 there is cut at the limit rather than not at all.
    std::size_t next = limit;
    while (next > end && next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) --next;
    if (next == end) next = limit;
    ends.push_back(next);
    end = next;
  }
  return ends;
}

bool EventBacklog::push_strings(std::string_view name, std::vector<std::string>&& texts, bool may_wait) {
  if (texts.empty()) return false;
  std::size_t size = texts.size() - 1;  // commas between payloads
  for (const std::string& text : texts) size += json_string_size(text);
  Fragment fragment = open_fragment(name, size);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) fragment.text.push_back(',');
    append_json_string(fragment.text, texts[i]);
  }
  const std::size_t events = texts.size();
  texts = {};
  return add(name, std::move(fragment.text), fragment.payloads_at, events, may_wait);
}

bool EventBacklog::push_string(std::string_view name, std::string_view text, bool may_wait) {
  Fragment fragment = open_fragment(name, json_string_size(text));
  append_json_string(fragment.text, text);
  return add(name, std::move(fragment.text), fragment.payloads_at, 1, may_wait);
}

bool EventBacklog::push_json(std::string_view name, const nlohmann::json& payload, bool may_wait) {
  const std::string value = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Fragment fragment = open_fragment(name, value.size());
  fragment.text.append(value);
  return add(name, std::move(fragment.text), fragment.payloads_at, 1, may_wait);
}

bool EventBacklog::add(std::string_view name, std::string&& fragment, std::size_t payloads_at, std::size_t events,
                       bool may_wait) {
  const std::size_t bytes = fragment.size() - 1;  // without the separator
  std::unique_lock lock(mutex_);
  if (may_wait && !flow_admits(limits_, events_, bytes_, events, bytes)) {
    ++waiting_;
    room_.wait(lock, [&] { return flow_admits(limits_, events_, bytes_, events, bytes); });
    --waiting_;
  }
  if (events_ == 0) {
    // The first fragment becomes the batch text itself, without a copy.
    fragment[0] = '[';
    text_ = std::move(fragment);
  } else if (name == run_name_) {
    // The same name as the open run: only the payloads join it.
    text_.push_back(',');
    text_.append(fragment, payloads_at);
  } else {
    text_.append("],");
    text_.append(fragment, 1);
  }
  if (name != run_name_) run_name_.assign(name);
  events_ += events;
  bytes_ += bytes;
  emitted_ += events;
  if (consumer_busy_) return false;
  consumer_busy_ = true;
  return true;
}

EventBacklog::Batch EventBacklog::take() {
  Batch batch;
  std::lock_guard lock(mutex_);
  if (events_ == 0) {
    consumer_busy_ = false;
    batch.end_mark = emitted_;
    return batch;
  }
  text_.append("]]");
  batch.text = std::move(text_);
  text_.clear();
  run_name_.clear();
  batch.events = events_;
  batch.end_mark = emitted_;
  events_ = 0;
  bytes_ = 0;
  if (waiting_ > 0) room_.notify_all();
  return batch;
}

bool EventBacklog::delivered() {
  std::lock_guard lock(mutex_);
  if (events_ > 0) return true;
  consumer_busy_ = false;
  return false;
}

std::uint64_t EventBacklog::emitted() {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::size_t EventBacklog::held_bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace qvl::shell
