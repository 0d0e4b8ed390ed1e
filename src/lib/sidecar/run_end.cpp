#include "lib/sidecar/run_end.h"

#include <nlohmann/json.hpp>

namespace qvl {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Reads a line's top-level "Status" text while the JSON reader checks the
// whole line, keeping no other value it meets: building the document cost
// dozens of times the size of a deeply nested line. Beside the reader's own
// bit per open level it keeps one depth counter and the latest status text,
// so a repeated key gives the last value, as a parsed object holds it.
class StatusReader {
 public:
  using json = nlohmann::json;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }
  bool string(json::string_t& text) {
    if (status_next_) {
      status_ = std::move(text);
      status_next_ = false;
    }
    return scalar();
  }
  bool start_object(std::size_t) { return open(); }
  // Only the top-level object has keys at depth 1: the members of a
  // top-level array sit one level deeper.
  bool key(const json::string_t& name) {
    if (depth_ == 1) status_next_ = name == "Status";
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<std::string> status() && { return std::move(status_); }

 private:
  // A value under "Status" that is not text leaves the line without a status.
  void value_seen() {
    if (status_next_) status_.reset();
    status_next_ = false;
  }
  bool scalar() {
    value_seen();
    return true;
  }
  bool open() {
    value_seen();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool status_next_ = false;
  std::optional<std::string> status_;
};

}  // namespace

std::optional<std::string> status_word(std::string_view line) {
  StatusReader reader;
  if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader)) return std::nullopt;
  return std::move(reader).status();
}

void RunEndWatch::see_line(std::string_view line) {
  // Most lines name none of the three words (nor hide one behind a \u
  // escape) and are not parsed at all.
  if (!contains(line, "FINISHED") && !contains(line, "ERROR") && !contains(line, "INITIALIZING") &&
      !contains(line, "\\u")) {
    return;
  }
  const auto word = status_word(line);
  if (!word) return;
  if (*word == "FINISHED" || *word == "ERROR") ended_ = true;
  if (*word == "INITIALIZING") ended_ = false;
}

std::optional<std::string> RunEndWatch::closing_line(const Terminated& end) const {
  if (ended_) return std::nullopt;
  std::string message;
  if (end.signal) {
    message = "Игра завершилась по сигналу " + std::to_string(*end.signal);
  } else if (end.code && *end.code != 0) {
    message = "Игра завершилась с ошибкой (код " + std::to_string(*end.code) + ")";
  } else {
    return std::nullopt;
  }
  nlohmann::ordered_json line{{"Status", "ERROR"}, {"Message", message}};
  return line.dump() + "\n";
}

}  // namespace qvl
