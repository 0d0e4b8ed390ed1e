#include "assets/embedded_assets.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace qvl::assets {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // The generator sorts the keys by byte order; std::string_view compares the
  // same way, so this is an exact, case-sensitive lookup.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored,
                                                           std::size_t plain_size) {
  constexpr std::size_t kWindow = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;

  // The decoder writes into the buffer itself, a window at a time: with the
  // recorded plain size it is allocated once and nothing is copied.
  std::vector<std::uint8_t> plain(plain_size != 0 ? plain_size : std::max(stored.size(), kWindow));
  std::size_t written = 0;
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  bool failed = false;
  while (!failed) {
    // Feed at most one input window per round, as a streaming reader would.
    std::size_t available_in = std::min(kWindow, stored.size() - offset);
    const std::uint8_t* next_in = stored.data() + offset;
    do {
      // A stream longer than recorded grows the buffer by a window; without a
      // record, a longer stream than stored is the rule and the buffer doubles.
      if (written == plain.size()) plain.resize(plain_size != 0 ? plain.size() + kWindow : plain.size() * 2);
      std::size_t available_out = std::min(kWindow, plain.size() - written);
      std::uint8_t* next_out = plain.data() + written;
      result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                             &next_out, nullptr);
      written = static_cast<std::size_t>(next_out - plain.data());
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset = static_cast<std::size_t>(next_in - stored.data());
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_ERROR) failed = true;
    // Input ended before the stream did: truncated.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset >= stored.size()) failed = true;
  }
  // Bytes after the end of the stream mean the data is not one clean stream.
  if (!failed && offset != stored.size()) failed = true;
  BrotliDecoderDestroyInstance(state);
  if (failed) return std::nullopt;
  plain.resize(written);
  return plain;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* entry = table_.find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress_brotli(entry->data, entry->plain_size);
}

void EmbeddedAssets::iterate(
    const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>& visit) const {
  for (const AssetEntry& entry : table_.entries) visit(entry.key, entry.data);
}

std::vector<CspHash> EmbeddedAssets::hashes_for_page(std::string_view path) const {
  std::vector<CspHash> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const HtmlHashEntry& page : html_hashes_) {
    if (page.page == path) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace qvl::assets
