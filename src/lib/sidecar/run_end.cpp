#include "lib/sidecar/run_end.h"

#include <nlohmann/json.hpp>

namespace qvl {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<std::string> status_word(std::string_view line) {
  const auto value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto status = value.find("Status");
  if (status == value.end() || !status->is_string()) return std::nullopt;
  return status->get<std::string>();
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
