// The page's own origin answering any request path from the embedded table
// (the small table the unit tests use, made by the real generator).
//
// Property: the answer is nothing (not found) or the plain bytes of one entry
// of the table, namely the first of the path's candidate keys that the table
// holds, under one of the known content types; when no candidate is in the
// table the answer is nothing. Nothing but the table is consulted: the bytes
// must equal an entry's, so no decoded path can have reached the file system.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "lib/utf8.h"
#include "shell/common/asset_server.h"

namespace qvl::assets {
EmbeddedAssets fixture_assets();
}

namespace {

[[noreturn]] void fail(const char* what, std::string_view path) {
  std::fprintf(stderr, "property violated: %s\npath: %.*s\n", what, static_cast<int>(path.size()), path.data());
  std::abort();
}

const qvl::assets::EmbeddedAssets& table() {
  static const qvl::assets::EmbeddedAssets assets = qvl::assets::fixture_assets();
  return assets;
}

// Every entry's plain bytes, decoded once.
const std::map<std::string, std::vector<std::uint8_t>, std::less<>>& entries() {
  static const auto all = [] {
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> out;
    table().iterate([&](std::string_view key, std::span<const std::uint8_t>) {
      auto bytes = table().get(key);
      if (!bytes) std::abort();
      out.emplace(std::string(key), std::move(*bytes));
    });
    return out;
  }();
  return all;
}

const std::set<std::string, std::less<>> kTypes = {
    "image/png", "image/jpeg", "image/gif", "image/bmp", "image/vnd.microsoft.icon", "font/otf", "font/ttf",
    "font/woff", "font/woff2", "application/wasm", "application/pdf", "application/zip", "application/gzip",
    "video/webm", "audio/ogg", "audio/mpeg", "video/mp4", "image/webp", "audio/wav", "text/css", "text/csv",
    "text/html", "text/javascript", "application/json", "application/ld+json", "application/octet-stream",
    "application/rtf", "image/svg+xml", "text/plain"};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lookup rule written out independently: drop one trailing "/",
// percent-decode (a "%" not followed by two hex digits stays), replace invalid
// UTF-8, an empty path is "index.html", drop one leading "/", "\\" is a
// separator too; then the path, path.html, path/index.html, /index.html.
std::vector<std::string> reference_candidates(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string raw;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && path.size() - i >= 3 && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2])));
      i += 2;
    } else {
      raw.push_back(path[i]);
    }
  }
  std::string decoded = qvl::utf8_lossy(raw);
  if (decoded.empty()) decoded = "index.html";
  else if (decoded[0] == '/') decoded.erase(0, 1);
  for (char& c : decoded) {
    if (c == '\\') c = '/';
  }
  const std::string key = "/" + decoded;
  return {key, key + ".html", key + "/index.html", "/index.html"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto served = qvl::shell::serve_asset(table(), path);

  const std::vector<std::string> candidates = qvl::shell::asset_candidates(path);
  if (candidates != reference_candidates(path)) fail("the candidate keys differ from the lookup rule", path);
  const std::vector<std::uint8_t>* expected = nullptr;
  std::string_view expected_key;
  for (const std::string& key : candidates) {
    if (auto found = entries().find(key); found != entries().end()) {
      expected = &found->second;
      expected_key = found->first;
      break;
    }
  }
  if (!served) {
    if (expected != nullptr) fail("not found although a candidate is in the table", path);
    return 0;
  }
  if (expected == nullptr) fail("an answer although no candidate is in the table", path);
  // Pages go out as text; the table's pages are valid UTF-8, so unchanged.
  if (served->body != *expected) fail("the answer is not the bytes of the first candidate in the table", path);
  if (!kTypes.contains(served->content_type)) fail("an unknown content type", path);
  (void)expected_key;
  return 0;
}
