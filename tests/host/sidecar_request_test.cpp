/*
 * Tests the exact JSON text written for two request types. serialize_sidecar_request writes
 * SidecarRequest keys in one fixed order; the cases show mod_name and mod_enabled appear for
 * TOGGLE_MOD, even with an empty name, and not for LAUNCH. serialize_update_request writes all
 * fourteen keys sorted by byte. Each output is compared byte for byte and also checked as parsable
 * with nlohmann::json.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/sidecar/sidecar_request.h"

namespace qvl {
namespace {

// Fills every LAUNCH field with a short fixed value, so each case changes only the field it
// exercises.
SidecarRequest launch_of(std::string profile) {
  SidecarRequest request;
  request.command = "LAUNCH";
  request.profile = std::move(profile);
  request.access_token = "A";
  request.user_name = "N";
  request.user_uuid = "U";
  request.ram = 4096;
  request.width = 1280;
  request.height = 720;
  request.full_screen = true;
  request.hwid = "H";
  request.install_path = "I";
  return request;
}

struct RequestCase {
  const char* what;
  SidecarRequest request;
  std::string expected;
};

// The toggle request never sets ram, width, height or full_screen, and the expected text shows
// them written as 0 and false.
TEST(SidecarRequest, SerializesCompactlyInKeyOrder) {
  SidecarRequest toggle;
  toggle.command = "TOGGLE_MOD";
  toggle.profile = "P";
  toggle.access_token = "A";
  toggle.user_name = "N";
  toggle.user_uuid = "U";
  toggle.hwid = "H";
  toggle.mod_name = "M";
  toggle.mod_enabled = true;
  toggle.install_path = "I";

  SidecarRequest escaped = launch_of("a\"b\\c/d\b\t\n\f\r\x01\x1f\x7f");
  SidecarRequest cyrillic = launch_of("Сборка Квант");
  cyrillic.install_path = "C:\\Игры";
  SidecarRequest two_mods = launch_of("P");
  two_mods.optional_mods = {"zeta-optional-mod", "alpha \"x\""};
  SidecarRequest extremes = launch_of("P");
  // INT32_MIN, INT32_MAX and -1 are written as given, so no range check applies to these fields.
  extremes.ram = INT32_MIN;
  extremes.width = INT32_MAX;
  extremes.height = -1;
  extremes.full_screen = false;
  SidecarRequest switched_off = toggle;
  switched_off.mod_enabled = false;
  // An empty mod_name is still written as a key with an empty string.
  switched_off.mod_name = "";

  const RequestCase cases[] = {
      {"launch has no mod keys", launch_of("P"),
       R"({"command":"LAUNCH","profile":"P","access_token":"A","user_name":"N","user_uuid":"U",)"
       R"("ram":4096,"width":1280,"height":720,"full_screen":true,"hwid":"H","optional_mods":[],)"
       R"("install_path":"I"})"},
      {"toggle puts mod keys before install_path", toggle,
       R"({"command":"TOGGLE_MOD","profile":"P","access_token":"A","user_name":"N","user_uuid":"U",)"
       R"("ram":0,"width":0,"height":0,"full_screen":false,"hwid":"H","optional_mods":[],)"
       R"("mod_name":"M","mod_enabled":true,"install_path":"I"})"},
      {"toggle switching off with an empty name", switched_off,
       R"({"command":"TOGGLE_MOD","profile":"P","access_token":"A","user_name":"N","user_uuid":"U",)"
       R"("ram":0,"width":0,"height":0,"full_screen":false,"hwid":"H","optional_mods":[],)"
       R"("mod_name":"","mod_enabled":false,"install_path":"I"})"},
      {"escapes", escaped,
       "{\"command\":\"LAUNCH\",\"profile\":\"a\\\"b\\\\c/d\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\","
       R"("access_token":"A","user_name":"N","user_uuid":"U","ram":4096,"width":1280,)"
       R"("height":720,"full_screen":true,"hwid":"H","optional_mods":[],"install_path":"I"})"},
      {"Cyrillic stays UTF-8", cyrillic,
       R"({"command":"LAUNCH","profile":"Сборка Квант","access_token":"A","user_name":"N",)"
       R"("user_uuid":"U","ram":4096,"width":1280,"height":720,"full_screen":true,"hwid":"H",)"
       R"("optional_mods":[],"install_path":"C:\\Игры"})"},
      {"two mods in the order given", two_mods,
       R"({"command":"LAUNCH","profile":"P","access_token":"A","user_name":"N","user_uuid":"U",)"
       R"("ram":4096,"width":1280,"height":720,"full_screen":true,"hwid":"H",)"
       R"("optional_mods":["zeta-optional-mod","alpha \"x\""],"install_path":"I"})"},
      {"numbers pass unchecked", extremes,
       R"({"command":"LAUNCH","profile":"P","access_token":"A","user_name":"N","user_uuid":"U",)"
       R"("ram":-2147483648,"width":2147483647,"height":-1,"full_screen":false,"hwid":"H",)"
       R"("optional_mods":[],"install_path":"I"})"},
  };
  for (const auto& c : cases) {
    // Serialization returns a result that may fail, so ASSERT guards the value() read below.
    auto json = serialize_sidecar_request(c.request);
    ASSERT_TRUE(json.ok()) << c.what;
    EXPECT_EQ(json.value(), c.expected) << c.what;
    // Whatever we write must still be JSON a sidecar can read back.
    EXPECT_TRUE(nlohmann::json::accept(json.value())) << c.what;
  }
}

// Only command, install_path, launcher_version and update_guid are set, yet every other key still
// appears with an empty or zero value. The quote in update_guid comes out escaped.
TEST(UpdateRequest, WritesAllFourteenKeysInByteOrder) {
  UpdateRequest request;
  request.command = "DOWNLOAD_UPDATE";
  request.install_path = "C:\\Games\\Квант";
  request.launcher_version = "25.3.3";
  request.update_guid = "5f0c\"x";
  std::string json = serialize_update_request(request);
  EXPECT_EQ(json,
            R"({"access_token":"","command":"DOWNLOAD_UPDATE","full_screen":false,"height":0,)"
            R"("hwid":"","install_path":"C:\\Games\\Квант","launcher_version":"25.3.3",)"
            R"("optional_mods":[],"profile":"","ram":0,"update_guid":"5f0c\"x","user_name":"",)"
            R"("user_uuid":"","width":0})");

  // ordered_json keeps keys in document order, so the sort check sees the order as written. A
  // plain nlohmann::json object would sort its keys itself and hide a wrong order.
  auto parsed = nlohmann::ordered_json::parse(json);
  std::vector<std::string> keys;
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  EXPECT_EQ(keys.size(), 14u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

}  // namespace
}  // namespace qvl
