/*
 * Builds the single compact JSON line that each sidecar reads from its standard input.
 * JsonFieldWriter opens the object with "{". Each field call writes a separating comma when
 * needed, then the quoted key and a colon before its value. finish closes the brace and moves the
 * text out, so each writer yields one object. The two serializers fix the key order of the game
 * and update requests by the order of their calls. write_request_line adds the line feed and
 * passes the whole line to SidecarChild::write.
 */
#include "lib/sidecar/sidecar_request.h"

namespace qvl {

void write_json_string(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : value) {
    // The switch tests the char, but the control test uses this unsigned copy: with a signed char,
    // bytes from 0x80 up would be negative, fall below 0x20 and be escaped, whereas here they pass
    // through raw.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0f]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

JsonFieldWriter::JsonFieldWriter() : out_("{") {}

void JsonFieldWriter::key(std::string_view key) {
  // A comma precedes every key except the first; keys are not checked for duplicates.
  if (!first_) out_.push_back(',');
  first_ = false;
  write_json_string(out_, key);
  out_.push_back(':');
}

void JsonFieldWriter::string_field(std::string_view key, std::string_view value) {
  this->key(key);
  write_json_string(out_, value);
}

void JsonFieldWriter::integer_field(std::string_view key, std::int64_t value) {
  this->key(key);
  out_ += std::to_string(value);
}

void JsonFieldWriter::boolean_field(std::string_view key, bool value) {
  this->key(key);
  out_ += value ? "true" : "false";
}

void JsonFieldWriter::string_array_field(std::string_view key,
                                         const std::vector<std::string>& values) {
  this->key(key);
  out_.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out_.push_back(',');
    write_json_string(out_, values[i]);
  }
  out_.push_back(']');
}

// Callable only on an rvalue, so the caller writes std::move(writer).finish() and out_ is left
// moved from.
std::string JsonFieldWriter::finish() && {
  out_.push_back('}');
  return std::move(out_);
}

void write_full_screen_field(JsonFieldWriter& writer, bool full_screen) {
  writer.boolean_field("full_screen", full_screen);
}

void write_optional_mods_field(JsonFieldWriter& writer, const std::vector<std::string>& mods) {
  writer.string_array_field("optional_mods", mods);
}

void write_mod_name_field(JsonFieldWriter& writer, const std::optional<std::string>& mod_name) {
  if (mod_name) writer.string_field("mod_name", *mod_name);
}

void write_mod_enabled_field(JsonFieldWriter& writer, std::optional<bool> mod_enabled) {
  if (mod_enabled) writer.boolean_field("mod_enabled", *mod_enabled);
}

Result<std::string> serialize_sidecar_request(const SidecarRequest& request) {
  JsonFieldWriter writer;
  writer.string_field("command", request.command);
  writer.string_field("profile", request.profile);
  writer.string_field("access_token", request.access_token);
  writer.string_field("user_name", request.user_name);
  writer.string_field("user_uuid", request.user_uuid);
  writer.integer_field("ram", request.ram);
  writer.integer_field("width", request.width);
  writer.integer_field("height", request.height);
  write_full_screen_field(writer, request.full_screen);
  writer.string_field("hwid", request.hwid);
  write_optional_mods_field(writer, request.optional_mods);
  // When mod_name or mod_enabled is empty these add neither key nor comma, so the object stays
  // well formed.
  write_mod_name_field(writer, request.mod_name);
  write_mod_enabled_field(writer, request.mod_enabled);
  writer.string_field("install_path", request.install_path);
  return std::move(writer).finish();
}

std::string serialize_update_request(const UpdateRequest& request) {
  JsonFieldWriter writer;
  writer.string_field("access_token", request.access_token);
  writer.string_field("command", request.command);
  write_full_screen_field(writer, request.full_screen);
  writer.integer_field("height", request.height);
  writer.string_field("hwid", request.hwid);
  writer.string_field("install_path", request.install_path);
  writer.string_field("launcher_version", request.launcher_version);
  write_optional_mods_field(writer, request.optional_mods);
  writer.string_field("profile", request.profile);
  writer.integer_field("ram", request.ram);
  writer.string_field("update_guid", request.update_guid);
  writer.string_field("user_name", request.user_name);
  writer.string_field("user_uuid", request.user_uuid);
  writer.integer_field("width", request.width);
  return std::move(writer).finish();
}

Status write_request_line(SidecarChild& child, std::string json) {
  // The json is taken by value, so the line feed is appended to this copy and ends the single
  // request line.
  json.push_back('\n');
  return child.write(json);
}

}  // namespace qvl
