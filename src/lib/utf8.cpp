/*
 * Turns raw bytes into UTF-8 text with one replacement character for each maximal invalid subpart,
 * checks validity without copying, and repairs lone UTF-16 surrogate escapes in JSON text.
 * sequence_length does the per-sequence check for both utf8_lossy and is_valid_utf8.
 * json_text_lossy runs utf8_lossy first and then rewrites escapes in the result.
 */
#include "lib/utf8.h"

#include <cstdint>
#include <cstring>

namespace qvl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or the length of its maximal
// invalid subpart negated (at least one byte).
int sequence_length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) -> std::uint8_t { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  int need;
  // These bounds apply only to the first continuation byte: 0xE0 and 0xF0 raise the floor to
  // reject overlong forms, 0xED lowers the ceiling to exclude surrogates, and 0xF4 lowers it to
  // stop above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence and are replaced one byte at
    // a time.
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the input is invalid up to what is there; for example E2 82
    // at the end gives -2, so both bytes become one replacement.
    if (i + k >= s.size()) return -k;
    const std::uint8_t b = byte(i + k);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return -k;
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += -n;
    }
  }
  return out;
}

namespace {

// The value of four hexadecimal digits at `i`, or -1.
int hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int value = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string json_text_lossy(std::string_view json) {
  const std::string text = utf8_lossy(json);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    if (text[i + 1] != 'u') {
      // Any other escape, an escaped backslash included, passes whole.
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    const int unit = hex4(text, i + 2);
    if (is_high_surrogate(unit) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        is_low_surrogate(hex4(text, i + 8))) {
      out.append(text, i, 12);  // a whole pair
      i += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out.append("\\ufffd");
      i += 6;
    } else {
      out.append(text, i, 2);
      i += 2;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, the usual case, eight bytes at a time.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      // When no byte of the word has its top bit set, all eight are ASCII; memcpy reads the word
      // from any alignment.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const int n = sequence_length(bytes, i);
    if (n <= 0) return false;
    i += n;
  }
  return true;
}

}  // namespace qvl
