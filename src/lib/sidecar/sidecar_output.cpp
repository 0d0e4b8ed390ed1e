#include "lib/sidecar/sidecar_output.h"

#include "lib/sidecar/sidecar_runner.h"

namespace qvl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  while (i < size) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte, which rules
    // out overlong forms, surrogates and values above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3;
      low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3;
      high = 0x9F;
    } else if (lead == 0xF0) {
      length = 4;
      low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4;
      high = 0x8F;
    } else {
      text += kReplacement;
      ++i;
      continue;
    }
    // Consume the longest valid prefix; an incomplete one is one replacement.
    std::size_t taken = 1;
    while (taken < length && i + taken < size) {
      auto byte = static_cast<unsigned char>(bytes[i + taken]);
      bool valid = taken == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
      if (!valid) break;
      ++taken;
    }
    if (taken == length) {
      text.append(bytes.substr(i, length));
    } else {
      text += kReplacement;
    }
    i += taken;
  }
  return text;
}

void echo_sidecar_line_to(std::FILE* stream, std::string_view prefix, std::string_view text) {
  ignore_sigpipe();
  std::string entry;
  entry.reserve(prefix.size() + text.size() + 1);
  entry.append(prefix).append(text).push_back('\n');
  // One locked write and flush, so echoes of sidecars running side by side
  // never mix within an entry. Errors (closed or broken stream) are dropped.
  flockfile(stream);
  std::fwrite(entry.data(), 1, entry.size(), stream);
  std::fflush(stream);
  clearerr(stream);
  funlockfile(stream);
}

void echo_sidecar_line(std::string_view prefix, std::string_view text) {
  echo_sidecar_line_to(stdout, prefix, text);
}

void emit_sidecar_line(shell::AppHandle& app, std::string_view event, const std::string& text) {
  (void)app.emit(event, shell::Json(text));
}

}  // namespace qvl
