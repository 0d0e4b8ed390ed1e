#include "shell/common/event_backlog.h"

#include <utility>

namespace qvl::shell {
namespace {

// How each byte is written inside a JSON string: 0 as is, else the length of
// its escape (\" \\ \b \t \n \f \r, or \u00XX for other control characters).
constexpr unsigned char escape_length(unsigned char byte) {
  switch (byte) {
    case '"': case '\\': case '\b': case '\t': case '\n': case '\f': case '\r': return 2;
    default: return byte < 0x20 ? 6 : 0;
  }
}

// Room for the separator in front and the closing bracket a batch may get
// at its end, so neither makes a large fragment grow by copying.
std::string fragment_with_room(std::size_t body_size) {
  std::string fragment;
  fragment.reserve(body_size + 2);
  fragment.push_back(',');
  return fragment;
}

void append_pair_open(std::string& out, std::string_view name) {
  out.push_back('[');
  append_json_string(out, name);
  out.push_back(',');
}

}  // namespace

bool backlog_admits(const BacklogLimits& limits, std::size_t held_events, std::size_t held_bytes,
                    std::size_t adding_events, std::size_t adding_bytes) {
  if (held_events == 0) return true;
  return held_events + adding_events <= limits.max_events && held_bytes + adding_bytes <= limits.max_bytes;
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (char c : text) {
    // An escape replaces its one byte.
    if (const unsigned char length = escape_length(static_cast<unsigned char>(c))) size += length - 1;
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

bool EventBacklog::push_strings(std::string_view name, std::vector<std::string>&& texts, bool may_wait) {
  if (texts.empty()) return false;
  const std::size_t pair_overhead = json_string_size(name) + 3;  // [ , ]
  std::size_t size = texts.size() - 1;                           // commas between pairs
  for (const std::string& text : texts) size += pair_overhead + json_string_size(text);
  std::string fragment = fragment_with_room(size);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) fragment.push_back(',');
    append_pair_open(fragment, name);
    append_json_string(fragment, texts[i]);
    fragment.push_back(']');
  }
  const std::size_t events = texts.size();
  texts = {};
  return add(std::move(fragment), events, may_wait);
}

bool EventBacklog::push_string(std::string_view name, std::string_view text, bool may_wait) {
  std::string fragment = fragment_with_room(json_string_size(name) + 3 + json_string_size(text));
  append_pair_open(fragment, name);
  append_json_string(fragment, text);
  fragment.push_back(']');
  return add(std::move(fragment), 1, may_wait);
}

bool EventBacklog::push_json(std::string_view name, const nlohmann::json& payload, bool may_wait) {
  const std::string value = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string fragment = fragment_with_room(json_string_size(name) + 3 + value.size());
  append_pair_open(fragment, name);
  fragment.append(value);
  fragment.push_back(']');
  return add(std::move(fragment), 1, may_wait);
}

bool EventBacklog::add(std::string&& fragment, std::size_t events, bool may_wait) {
  const std::size_t bytes = fragment.size() - 1;  // without the separator
  std::unique_lock lock(mutex_);
  if (may_wait && !backlog_admits(limits_, events_, bytes_, events, bytes)) {
    ++waiting_;
    room_.wait(lock, [&] { return backlog_admits(limits_, events_, bytes_, events, bytes); });
    --waiting_;
  }
  if (events_ == 0) {
    // The first fragment becomes the batch text itself, without a copy.
    fragment[0] = '[';
    text_ = std::move(fragment);
  } else {
    text_.append(fragment);
  }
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
  text_.push_back(']');
  batch.text = std::move(text_);
  text_.clear();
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
