#pragma once
// The page's files, each stored as one Brotli stream in the executable's
// constant data and decompressed only when asked for.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::assets {

struct AssetEntry {
  std::string_view key;                  // URL path, e.g. "/index.html"
  std::span<const std::uint8_t> data;    // Brotli stream, never copied
  std::size_t plain_size = 0;            // decoded size recorded at build time; 0 when unknown
};

struct CspHash {
  enum class Kind { Script, Style } kind;
  std::string_view value;  // "'sha256-<base64>'"
};

struct HtmlHashEntry {
  std::string_view page;
  std::span<const CspHash> hashes;
};

// A constant table sorted by key (byte order) for exact lookup.
struct AssetTable {
  std::span<const AssetEntry> entries;
  const AssetEntry* find(std::string_view key) const;
};

class EmbeddedAssets {
 public:
  EmbeddedAssets(AssetTable table, std::span<const CspHash> script_hashes,
                 std::span<const HtmlHashEntry> html_hashes)
      : table_(table), script_hashes_(script_hashes), html_hashes_(html_hashes) {}

  // The file's plain bytes, or nothing when the key is absent or its stream
  // does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // Every key with its stored (compressed) bytes, in table order.
  void iterate(const std::function<void(std::string_view key,
                                        std::span<const std::uint8_t> stored)>& visit) const;
  // The script hashes followed by the inline-script hashes of that page.
  std::vector<CspHash> hashes_for_page(std::string_view path) const;

  const AssetTable& table() const { return table_; }

 private:
  AssetTable table_;
  std::span<const CspHash> script_hashes_;
  std::span<const HtmlHashEntry> html_hashes_;
};

// Decompresses one Brotli stream through 4096-byte windows straight into the
// returned buffer, which starts at `plain_size` (the size the table records)
// or, when that is unknown, at the stored size, and grows only if the stream
// turns out longer; nothing when the stream is corrupt.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored,
                                                           std::size_t plain_size = 0);

// The table generated from the page build and linked into the executable.
EmbeddedAssets generated_assets();

}  // namespace qvl::assets
