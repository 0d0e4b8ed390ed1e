// The one request line a sidecar receives, for any field values.
//
// Property: the line written to the sidecar's standard input (through the
// same write the commands use) parses back as JSON to the same values in the
// same key order, has exactly one LF (its last byte) and holds no raw control
// character; the two optional fields of a game request appear exactly when
// set. Texts are valid UTF-8, as every command argument is: the page's
// arguments arrive as parsed JSON.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/sidecar/sidecar_request.h"
#include "lib/utf8.h"

namespace {

using Ordered = nlohmann::ordered_json;

[[noreturn]] void fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "property violated: %s\nline: %s\n", what, line.c_str());
  std::abort();
}

std::string text(FuzzedDataProvider& in) { return qvl::utf8_lossy(in.ConsumeRandomLengthString(256)); }

std::vector<std::string> texts(FuzzedDataProvider& in) {
  std::vector<std::string> out(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (auto& t : out) t = text(in);
  return out;
}

// Writes the request through a SidecarChild, as the commands do, and reads
// back what the "sidecar" would read.
std::string written_line(std::string json) {
  const int fd = ::memfd_create("request", 0);
  if (fd < 0) std::abort();
  const int reader = ::dup(fd);
  {
    qvl::SidecarChild child(fd);
    if (!qvl::write_request_line(child, std::move(json))) std::abort();
  }  // releasing the child closes its descriptor
  std::string line;
  char buffer[4096];
  ssize_t n;
  off_t offset = 0;
  while ((n = ::pread(reader, buffer, sizeof buffer, offset)) > 0) {
    line.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  ::close(reader);
  return line;
}

void check_form(const std::string& line) {
  if (line.empty() || line.back() != '\n') fail("the line does not end with LF", line);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 0x20) fail("a raw control character (or a second LF)", line);
  }
}

Ordered parse(const std::string& line) {
  Ordered parsed = Ordered::parse(line.begin(), line.end() - 1, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) fail("the line is not a JSON object", line);
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    qvl::SidecarRequest r;
    r.command = text(in);
    r.profile = text(in);
    r.access_token = text(in);
    r.user_name = text(in);
    r.user_uuid = text(in);
    r.ram = in.ConsumeIntegral<std::int32_t>();
    r.width = in.ConsumeIntegral<std::int32_t>();
    r.height = in.ConsumeIntegral<std::int32_t>();
    r.full_screen = in.ConsumeBool();
    r.hwid = text(in);
    r.optional_mods = texts(in);
    if (in.ConsumeBool()) r.mod_name = text(in);
    if (in.ConsumeBool()) r.mod_enabled = in.ConsumeBool();
    r.install_path = text(in);

    auto json = qvl::serialize_sidecar_request(r);
    if (!json) fail("serialising failed", json.error());
    const std::string line = written_line(json.value());
    check_form(line);
    Ordered expected = Ordered::object();
    expected["command"] = r.command;
    expected["profile"] = r.profile;
    expected["access_token"] = r.access_token;
    expected["user_name"] = r.user_name;
    expected["user_uuid"] = r.user_uuid;
    expected["ram"] = r.ram;
    expected["width"] = r.width;
    expected["height"] = r.height;
    expected["full_screen"] = r.full_screen;
    expected["hwid"] = r.hwid;
    expected["optional_mods"] = r.optional_mods;
    if (r.mod_name) expected["mod_name"] = *r.mod_name;
    if (r.mod_enabled) expected["mod_enabled"] = *r.mod_enabled;
    expected["install_path"] = r.install_path;
    // ordered_json compares members in order, so this checks the key order too.
    if (parse(line) != expected) fail("the line does not read back as the request", line);
  } else {
    qvl::UpdateRequest r;
    r.access_token = text(in);
    r.command = text(in);
    r.full_screen = in.ConsumeBool();
    r.height = in.ConsumeIntegral<std::int32_t>();
    r.hwid = text(in);
    r.install_path = text(in);
    r.launcher_version = text(in);
    r.optional_mods = texts(in);
    r.profile = text(in);
    r.ram = in.ConsumeIntegral<std::int32_t>();
    r.update_guid = text(in);
    r.user_name = text(in);
    r.user_uuid = text(in);
    r.width = in.ConsumeIntegral<std::int32_t>();

    const std::string line = written_line(qvl::serialize_update_request(r));
    check_form(line);
    const Ordered expected = {
        {"access_token", r.access_token}, {"command", r.command},
        {"full_screen", r.full_screen},   {"height", r.height},
        {"hwid", r.hwid},                 {"install_path", r.install_path},
        {"launcher_version", r.launcher_version}, {"optional_mods", r.optional_mods},
        {"profile", r.profile},           {"ram", r.ram},
        {"update_guid", r.update_guid},   {"user_name", r.user_name},
        {"user_uuid", r.user_uuid},       {"width", r.width},
    };
    if (parse(line) != expected) fail("the line does not read back as the request", line);
  }
  return 0;
}
