#pragma once
// How the window shell answers the web view's requests to the page's own
// origin from the embedded asset table. No path ever reaches the file system:
// every candidate is only looked up in the table.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"

namespace qvl::shell {

struct ServedAsset {
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// Percent-decodes a URL path; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_lossy(std::string_view path);

// The lookup keys tried for a request path, in order.
std::vector<std::string> asset_candidates(std::string_view url_path);

// Content type from the bytes' signature (except for request paths ending in
// ".svg"), else from the request path's extension, defaulting to text/html.
std::string asset_content_type(std::span<const std::uint8_t> bytes, std::string_view request_path);

// The answer for a request whose URL has this (still percent-encoded) path,
// or nothing when no candidate is in the table.
std::optional<ServedAsset> serve_asset(const assets::EmbeddedAssets& assets, std::string_view url_path);

}  // namespace qvl::shell
