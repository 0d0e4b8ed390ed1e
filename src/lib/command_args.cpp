/*
 * Reads a command's typed arguments out of a JSON object and builds the JSON reader's mismatch
 * texts. Every take goes through lookup, which returns null once an error is recorded. After the
 * first failure, each later take returns its zero, empty or false value and leaves the error
 * unchanged.
 */
#include "lib/command_args.h"

#include <limits>

namespace qvl {
namespace {

constexpr std::string_view kExpectText = "a string";
constexpr std::string_view kExpectInt32 = "i32";
constexpr std::string_view kExpectFlag = "a boolean";
constexpr std::string_view kExpectTexts = "a sequence";

}  // namespace

std::string describe_mismatch(const nlohmann::json& value, std::string_view expected) {
  std::string unexpected;
  std::string kind = "invalid type";
  switch (value.type()) {
    case nlohmann::json::value_t::null: unexpected = "null"; break;
    case nlohmann::json::value_t::boolean: unexpected = "boolean `" + value.dump() + "`"; break;
    // dump() keeps the JSON quotes, giving e.g. `string "4096"`.
    case nlohmann::json::value_t::string: unexpected = "string " + value.dump(); break;
    case nlohmann::json::value_t::array: unexpected = "sequence"; break;
    case nlohmann::json::value_t::object: unexpected = "map"; break;
    case nlohmann::json::value_t::number_float: unexpected = "floating point `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      unexpected = "integer `" + value.dump() + "`";
      // An integer where an integer is wanted, but out of range.
      if (expected == kExpectInt32) kind = "invalid value";
      break;
    default: unexpected = "value"; break;
  }
  return kind + ": " + unexpected + ", expected " + std::string(expected);
}

// A non-object argument value is treated like an object that lacks the key.
const nlohmann::json* ArgReader::lookup(std::string_view key) {
  if (failed()) return nullptr;
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  fail(key, "command " + command_ + " missing required key " + std::string(key));
  return nullptr;
}

void ArgReader::fail(std::string_view key, const std::string& inner) {
  // error_ is only written while it is empty. lookup has either just checked failed() or is the
  // caller that stops, so the first message survives.
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + inner;
}

std::string ArgReader::text(std::string_view key) {
  const nlohmann::json* value = lookup(key);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    fail(key, describe_mismatch(*value, kExpectText));
    return {};
  }
  return value->get<std::string>();
}

std::int32_t ArgReader::int32(std::string_view key) {
  const nlohmann::json* value = lookup(key);
  if (value == nullptr) return 0;
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // nlohmann's is_number_integer is also true for unsigned values, so those are split off and
  // range-checked separately. For example, 4294967296 arrives as unsigned and exceeds kMax, which
  // yields "invalid value: integer `4294967296`, expected i32". A float such as 1.0 matches
  // neither branch and is reported as "invalid type: floating point".
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    const auto n = value->get<std::int64_t>();
    if (n >= kMin && n <= kMax) return static_cast<std::int32_t>(n);
  } else if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(kMax)) return static_cast<std::int32_t>(n);
  }
  fail(key, describe_mismatch(*value, kExpectInt32));
  return 0;
}

bool ArgReader::flag(std::string_view key) {
  const nlohmann::json* value = lookup(key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) {
    fail(key, describe_mismatch(*value, kExpectFlag));
    return false;
  }
  return value->get<bool>();
}

std::vector<std::string> ArgReader::texts(std::string_view key) {
  const nlohmann::json* value = lookup(key);
  if (value == nullptr) return {};
  if (!value->is_array()) {
    fail(key, describe_mismatch(*value, kExpectTexts));
    return {};
  }
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) {
      // One non-string element fails the whole key and discards the elements already collected.
      // The message describes that element against "a string", not "a sequence".
      fail(key, describe_mismatch(element, kExpectText));
      return {};
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace qvl
