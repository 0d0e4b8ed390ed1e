/*
 * Maps a request URL path to an embedded asset and a content type. The path is percent-decoded
 * lossily and normalised, then four keys are tried in order. The last key is /index.html, so any
 * unknown path is answered with the index page. The content type is sniffed from known binary
 * signatures and otherwise taken from the requested path's extension. Bodies found under .html
 * keys go through lossy UTF-8 decoding before serving.
 */
#include "shell/common/asset_server.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "lib/utf8.h"

namespace qvl::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::size_t at,
                       std::string_view signature) {
  // The length check keeps memcmp inside the buffer; a file shorter than offset plus signature
  // never matches.
  if (bytes.size() < at + signature.size()) return false;
  return std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

// Known binary signatures; text formats are left to the extension table.
std::optional<std::string_view> sniff(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
  };
  static constexpr std::array kSignatures = {
      Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
      Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"sv},
      Signature{0, "GIF87a"sv, "image/gif"sv},
      Signature{0, "GIF89a"sv, "image/gif"sv},
      Signature{0, "BM"sv, "image/bmp"sv},
      Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
      Signature{0, "OTTO"sv, "font/otf"sv},
      Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"sv},
      Signature{0, "wOFF"sv, "font/woff"sv},
      Signature{0, "wOF2"sv, "font/woff2"sv},
      Signature{0, "\x00" "asm"sv, "application/wasm"sv},
      Signature{0, "%PDF"sv, "application/pdf"sv},
      Signature{0, "PK\x03\x04"sv, "application/zip"sv},
      Signature{0, "\x1F\x8B"sv, "application/gzip"sv},
      Signature{0, "\x1A\x45\xDF\xA3"sv, "video/webm"sv},
      Signature{0, "OggS"sv, "audio/ogg"sv},
      Signature{0, "ID3"sv, "audio/mpeg"sv},
      Signature{4, "ftyp"sv, "video/mp4"sv},
  };
  // The first matching signature wins; the RIFF container is checked separately because its format
  // tag sits at offset 8.
  for (const Signature& s : kSignatures) {
    if (starts_with_bytes(b, s.offset, s.magic)) return s.type;
  }
  if (starts_with_bytes(b, 0, "RIFF") && b.size() >= 12) {
    if (starts_with_bytes(b, 8, "WEBP")) return "image/webp";
    if (starts_with_bytes(b, 8, "WAVE")) return "audio/wav";
  }
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  // The extension is whatever follows the last dot anywhere in the path, so /v1.2/app yields
  // 2/app. Matching is case-sensitive, and anything unknown, or a path with no dot, is served as
  // text/html.
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const auto& [extension, type] : kTable) {
    if (ext == extension) return type;
  }
  return "text/html";
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode_lossy(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A % needs two following characters that are both hex digits; otherwise it is copied
    // literally, so %zz stays %zz while %41 becomes A.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(path[i]);
  }
  // Decoded bytes may form invalid UTF-8, which is replaced here before the path is used as a key.
  return utf8_lossy(raw);
}

// The decoded request path without its one trailing "/" and leading "/".
static std::string normalised_path(std::string_view url_path) {
  // Only one trailing slash is dropped, and before decoding, so an encoded %2F at the end
  // survives. A path that is empty after decoding maps to index.html, and backslashes, decoded
  // ones included, become slashes.
  if (ends_with(url_path, "/")) url_path.remove_suffix(1);
  std::string path = percent_decode_lossy(url_path);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::vector<std::string> asset_candidates(std::string_view url_path) {
  const std::string path = normalised_path(url_path);
  const std::string key = "/" + path;
  // Example: /about/ normalises to about and tries /about, /about.html, /about/index.html and
  // finally /index.html.
  return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::string asset_content_type(std::span<const std::uint8_t> bytes, std::string_view request_path) {
  // For paths ending in .svg the signature check is skipped and the type comes from the extension
  // alone.
  if (!ends_with(request_path, ".svg")) {
    if (auto sniffed = sniff(bytes)) return std::string(*sniffed);
  }
  return std::string(type_by_extension(request_path));
}

std::optional<ServedAsset> serve_asset(const assets::EmbeddedAssets& assets, std::string_view url_path) {
  const std::string request_path = "/" + normalised_path(url_path);
  for (const std::string& key : asset_candidates(url_path)) {
    auto bytes = assets.get(key);
    if (!bytes) continue;
    ServedAsset served;
    served.content_type = asset_content_type(*bytes, request_path);
    if (ends_with(key, ".html")) {
      // Pages are served as text: valid UTF-8 passes unchanged.
      const std::string text = utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      served.body.assign(text.begin(), text.end());
    } else {
      served.body = std::move(*bytes);
    }
    return served;
  }
  return std::nullopt;
}

}  // namespace qvl::shell
