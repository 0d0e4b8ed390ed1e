#pragma once
// The one JSON line a sidecar receives on its standard input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "lib/sidecar/sidecar_runner.h"

namespace qvl {

// Request of the game sidecar ("LAUNCH", "TOGGLE_MOD"). The member order is
// the key order of its JSON form; mod_name and mod_enabled are left out of
// the text when absent.
struct SidecarRequest {
  std::string command;
  std::string profile;
  std::string access_token;
  std::string user_name;
  std::string user_uuid;
  std::int32_t ram = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool full_screen = false;
  std::string hwid;
  std::vector<std::string> optional_mods;
  std::optional<std::string> mod_name;
  std::optional<bool> mod_enabled;
  std::string install_path;
};

// Request of the update sidecar ("CHECK_UPDATE", "DOWNLOAD_UPDATE"). All
// fourteen keys are always written, in ascending byte order of the keys.
struct UpdateRequest {
  std::string access_token;
  std::string command;
  bool full_screen = false;
  std::int32_t height = 0;
  std::string hwid;
  std::string install_path;
  std::string launcher_version;
  std::vector<std::string> optional_mods;
  std::string profile;
  std::int32_t ram = 0;
  std::string update_guid;
  std::string user_name;
  std::string user_uuid;
  std::int32_t width = 0;
};

// Compact JSON object writer: keys and values in the order they are written.
// Strings escape only the quote, the backslash and characters below U+0020;
// everything else, non-ASCII included, is copied as its UTF-8 bytes.
class JsonFieldWriter {
 public:
  JsonFieldWriter();
  void string_field(std::string_view key, std::string_view value);
  void integer_field(std::string_view key, std::int64_t value);
  void boolean_field(std::string_view key, bool value);
  void string_array_field(std::string_view key, const std::vector<std::string>& values);
  // Closes the object and hands over the text.
  std::string finish() &&;

 private:
  void key(std::string_view key);
  std::string out_;
  bool first_ = true;
};

void write_json_string(std::string& out, std::string_view value);

void write_full_screen_field(JsonFieldWriter& writer, bool full_screen);
void write_optional_mods_field(JsonFieldWriter& writer, const std::vector<std::string>& mods);
// These two write nothing when the field is absent.
void write_mod_name_field(JsonFieldWriter& writer, const std::optional<std::string>& mod_name);
void write_mod_enabled_field(JsonFieldWriter& writer, std::optional<bool> mod_enabled);

// The compact JSON text, without the line feed.
Result<std::string> serialize_sidecar_request(const SidecarRequest& request);
std::string serialize_update_request(const UpdateRequest& request);

// Appends the line feed and writes the whole line in one write.
Status write_request_line(SidecarChild& child, std::string json);

}  // namespace qvl
