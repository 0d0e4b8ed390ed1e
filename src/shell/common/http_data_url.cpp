/*
 * Decodes data: URLs into a media type and a body for the HTTP client, and converts bodies to and
 * from base64. decode_data_url first undoes percent escapes in the data part, then, when the type
 * ends in ";base64", passes the result through base64_decode and strips that marker from the type.
 * An empty type falls back to the text/plain default.
 */
#include "shell/common/http_data_url.h"

#include <cstdint>

#include "shell/common/http_curl.h"

namespace qvl::shell::http {

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters of six bits each, taken from the top of
  // the 24-bit value.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One or two leftover bytes are padded: "M" becomes "TQ==", while two bytes give three
  // characters and one "=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (!is_ascii_space(c)) digits += c;
  }
  // Padding is stripped only when the length is a multiple of four; otherwise "=" fails as a
  // digit, so "TQ=" is rejected while "TQ==" and "TQ" both give "M".
  if (digits.size() % 4 == 0) {
    for (int i = 0; i < 2 && !digits.empty() && digits.back() == '='; ++i) digits.pop_back();
  }
  // A lone leftover digit holds only six bits, too few for a byte.
  if (digits.size() % 4 == 1) return std::nullopt;
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    const int value = value_of(c);
    if (value < 0) return std::nullopt;
    // Each digit adds six bits; once eight are waiting, the top eight leave as a byte. The two or
    // four bits left at the end are padding and are dropped.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

Result<DataUrl> decode_data_url(std::string_view url) {
  const Error invalid{"invalid data: URL"};
  if (url.size() < 5 || !equals_ignoring_case(url.substr(0, 5), "data:")) return invalid;
  std::string_view rest = url.substr(5);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return invalid;
  std::string mime(trim(rest.substr(0, comma)));
  const std::string_view encoded = rest.substr(comma + 1);

  std::string body;
  body.reserve(encoded.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Only "%" followed by two hex digits is decoded; any other "%" is copied as it is, so "%zz"
    // stays literal. Escapes are undone before base64, so "%2B" counts as "+".
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 && hex(encoded[i + 2]) >= 0) {
      body += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
      i += 2;
    } else {
      body += encoded[i];
    }
  }

  // ";base64" at the end of the type, spaces around ";" allowed.
  if (const auto semicolon = mime.rfind(';'); semicolon != std::string::npos &&
                                              equals_ignoring_case(trim(std::string_view(mime).substr(semicolon + 1)), "base64")) {
    auto decoded = base64_decode(body);
    if (!decoded) return invalid;
    body = std::move(*decoded);
    mime = std::string(trim(std::string_view(mime).substr(0, semicolon)));
  }
  // A type given only as parameters gets the default type: "data:;charset=utf-8,x" gives
  // "text/plain;charset=utf-8", while "data:;base64,TWFu" gives the full default with body "Man".
  if (mime.starts_with(';')) mime = "text/plain" + mime;
  if (mime.empty()) mime = "text/plain;charset=US-ASCII";
  return DataUrl{std::move(mime), std::move(body)};
}

}  // namespace qvl::shell::http
