#pragma once
// Taking a command's arguments out of the page's JSON object, by kind, with
// the command bridge's error texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace qvl {

// Reads the arguments of one command in table order; the first failure is
// kept and every later take is skipped.
class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}
  // The reader refers to the arguments; they must outlive it.
  ArgReader(std::string_view command, const nlohmann::json&& args) = delete;

  std::string text(std::string_view key);
  std::int32_t int32(std::string_view key);
  bool flag(std::string_view key);
  std::vector<std::string> texts(std::string_view key);

  bool failed() const { return !error_.empty(); }
  // "invalid args `<key>` for command `<command>`: <inner>"
  const std::string& error() const { return error_; }

 private:
  const nlohmann::json* lookup(std::string_view key);
  void fail(std::string_view key, const std::string& inner);

  std::string command_;
  const nlohmann::json& args_;
  std::string error_;
};

// The JSON reader's description of a value that is not of the expected kind,
// e.g. "invalid type: string \"4096\", expected i32".
std::string describe_mismatch(const nlohmann::json& value, std::string_view expected);

}  // namespace qvl
