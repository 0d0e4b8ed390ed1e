// The asset table made by the real generator from a small fixture folder, its
// lookup and decompression, and how the shell answers page requests from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/embedded_assets.h"
#include "shell/common/asset_server.h"

namespace qvl::assets {
// Returns the table built from the AssetTable fixture folder; each test calls it for its own copy.
EmbeddedAssets fixture_assets();
}

namespace {

namespace fs = std::filesystem;
using qvl::assets::EmbeddedAssets;

// Binary mode, so the bytes compared are exactly those on disk.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Keys are paths relative to this folder with a leading "/".
const fs::path kFixture = fs::path(QVL_TESTDATA_DIR) / "AssetTable";

// Every regular file is found under "/" plus its relative path, with the bytes on disk. iterate
// lists exactly as many entries, in strictly ascending key order, none with empty stored data.
TEST(EmbeddedAssets, EveryFileIsFoundUnderItsExactKey) {
  const EmbeddedAssets assets = qvl::assets::fixture_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFixture)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes on every platform, e.g. assets/images/logo.png gives
    // "/assets/images/logo.png".
    const std::string key = "/" + fs::relative(entry.path(), kFixture).generic_string();
    auto bytes = assets.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(as_text(*bytes), read_file(entry.path())) << key;
    // The table records the plain size: one allocation of exactly that size.
    EXPECT_EQ(bytes->capacity(), bytes->size()) << key;
  }
  std::size_t listed = 0;
  std::string previous;
  assets.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
    // Strictly increasing also rules out duplicate keys; the first key is compared with the empty
    // string, which any non-empty key exceeds.
    EXPECT_LT(previous, key) << "table order is byte order";
    previous = std::string(key);
    EXPECT_FALSE(stored.empty());
    ++listed;
  });
  EXPECT_EQ(listed, files);
}

// get does no normalisation: case, a missing leading slash, a trailing slash, dot segments and
// doubled slashes all miss, as do "" and "/".
TEST(EmbeddedAssets, LookupIsExactAndCaseSensitive) {
  const EmbeddedAssets assets = qvl::assets::fixture_assets();
  for (const char* absent : {"/Index.html", "index.html", "/index.html/", "/INDEX.HTML", "", "/",
                             "/assets/../index.html", "/assets//app.js"}) {
    EXPECT_FALSE(assets.get(absent)) << absent;
  }
}

// hashes_for_page gives one source per script; the fixture has one script, and the page itself
// gets none.
TEST(EmbeddedAssets, ScriptHashesCoverEveryScriptAndNoPageHashes) {
  const EmbeddedAssets assets = qvl::assets::fixture_assets();
  const auto hashes = assets.hashes_for_page("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  // sha256 of "export const answer = 42;\n", base64.
  EXPECT_EQ(hashes[0].value, "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='");
  // 53 is two quotes, "sha256-" (7) and the 44 base64 characters of a 32-byte digest.
  EXPECT_EQ(hashes[0].value.size(), 53u);
}

// The recorded plain size is only a hint: zero, off by one either way, or ten times too big,
// decoding still yields exactly the file.
TEST(EmbeddedAssets, AWrongOrMissingPlainSizeStillGivesTheWholeFile) {
  const EmbeddedAssets good = qvl::assets::fixture_assets();
  // Long enough to take many decoder windows, and far longer than its stream.
  const std::string text = read_file(kFixture / "assets/long.txt");
  std::vector<std::uint8_t> stored;
  good.iterate([&](std::string_view key, std::span<const std::uint8_t> data) {
    if (key == "/assets/long.txt") stored.assign(data.begin(), data.end());
  });
  // The stream is under a third of the text, so decoding must run well past the stored length.
  ASSERT_LT(stored.size() * 3, text.size());
  ASSERT_FALSE(stored.empty());
  for (std::size_t recorded : {std::size_t{0}, std::size_t{1}, text.size() - 1, text.size() + 1,
                               text.size() * 10}) {
    // The third field is the recorded plain size under test.
    const qvl::assets::AssetEntry entries[] = {{"/long.txt", stored, recorded}};
    // A table built directly from entries, with its two other parts left empty.
    const EmbeddedAssets table(qvl::assets::AssetTable{entries}, {}, {});
    auto bytes = table.get("/long.txt");
    ASSERT_TRUE(bytes) << recorded;
    EXPECT_EQ(as_text(*bytes), text) << recorded;
  }
}

// A stream decodes only when whole and exact. Half a stream, one extra trailing byte, or random
// bytes all make get return nothing rather than partial bytes.
TEST(EmbeddedAssets, CorruptOrTruncatedStreamsCountAsAbsent) {
  const EmbeddedAssets good = qvl::assets::fixture_assets();
  std::vector<std::uint8_t> stored;
  good.iterate([&](std::string_view key, std::span<const std::uint8_t> data) {
    if (key == "/index.html") stored.assign(data.begin(), data.end());
  });
  ASSERT_FALSE(stored.empty());
  auto truncated = stored;
  truncated.resize(truncated.size() / 2);
  auto trailing = stored;
  trailing.push_back(0x00);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34};

  // Keys are given in byte order, matching the order iterate reports for the generated table.
  const qvl::assets::AssetEntry entries[] = {
      {"/garbage", garbage}, {"/good", stored}, {"/trailing", trailing}, {"/truncated", truncated}};
  const EmbeddedAssets table(qvl::assets::AssetTable{entries}, {}, {});
  EXPECT_TRUE(table.get("/good"));
  EXPECT_FALSE(table.get("/garbage"));
  EXPECT_FALSE(table.get("/truncated"));
  EXPECT_FALSE(table.get("/trailing"));

  // The shell moves on to the next candidate: a broken page falls back to the document.
  const qvl::assets::AssetEntry with_index[] = {{"/broken.html", garbage}, {"/index.html", stored}};
  const EmbeddedAssets site(qvl::assets::AssetTable{with_index}, {}, {});
  auto served = qvl::shell::serve_asset(site, "/broken.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(as_text(served->body), read_file(kFixture / "index.html"));
}

TEST(AssetServer, RequestPathsFindTheirFileOrTheDocument) {
  const EmbeddedAssets assets = qvl::assets::fixture_assets();
  const std::string index = read_file(kFixture / "index.html");
  struct Row {
    const char* path;
    std::string body;  // expected bytes
    const char* type;
  } rows[] = {
      {"/", index, "text/html"},
      {"", index, "text/html"},
      {"/index.html", index, "text/html"},
      {"/overview", index, "text/html"},
      {"/playground", index, "text/html"},
      {"/Index.html", index, "text/html"},
      {"/favicon.ico", index, "image/vnd.microsoft.icon"},
      {"/about", read_file(kFixture / "about.html"), "text/html"},
      {"/docs", read_file(kFixture / "docs/index.html"), "text/html"},
      {"/docs/", read_file(kFixture / "docs/index.html"), "text/html"},
      {"/assets/app.js", read_file(kFixture / "assets/app.js"), "text/javascript"},
      {"/assets/style.css", read_file(kFixture / "assets/style.css"), "text/css"},
      {"/assets/images/logo.png", read_file(kFixture / "assets/images/logo.png"), "image/png"},
      {"/assets/images/logo%2Epng", read_file(kFixture / "assets/images/logo.png"), "image/png"},
      {"/assets/images/logo.ico", read_file(kFixture / "assets/images/logo.ico"), "image/vnd.microsoft.icon"},
      {"/assets/images/mark.svg", read_file(kFixture / "assets/images/mark.svg"), "image/svg+xml"},
      {"/font.otf", read_file(kFixture / "font.otf"), "font/otf"},
      {"/assets/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82.txt", read_file(kFixture / "assets/привет.txt"), "text/plain"},
      {"/assets\\app.js", read_file(kFixture / "assets/app.js"), "text/javascript"},
      // Hostile paths only ever reach the table, and fall back to the document.
      {"/../../etc/passwd", index, "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", index, "text/html"},
      {"/assets%2f..%2f..%2fetc/passwd", index, "text/html"},
      {"/index.html%00.png", index, "text/html"},
      {"/%C0%AE%C0%AE/index", index, "text/html"},
  };
  for (const Row& row : rows) {
    auto served = qvl::shell::serve_asset(assets, row.path);
    ASSERT_TRUE(served) << row.path;
    EXPECT_EQ(as_text(served->body), row.body) << row.path;
    EXPECT_EQ(served->content_type, row.type) << row.path;
  }
}

// With no document there is nothing to fall back to, so every request, root included, gets
// nothing.
TEST(AssetServer, NothingIsServedWithoutADocument) {
  const qvl::assets::AssetEntry none[] = {{"/a.js", {}}};
  // std::span(none, 0) gives an empty table, so "/a.js" is not in it.
  const EmbeddedAssets empty(qvl::assets::AssetTable{std::span(none, 0)}, {}, {});
  EXPECT_FALSE(qvl::shell::serve_asset(empty, "/"));
  EXPECT_FALSE(qvl::shell::serve_asset(empty, "/a.js"));
}

// Bytes are checked first: the PNG signature wins over ".txt". A ".svg" path keeps image/svg+xml
// even with PNG bytes. Extensions match case-sensitively, and unknown or absent ones, ".wasm",
// ".JS", none, give text/html.
TEST(AssetServer, ContentTypeComesFromBytesThenExtension) {
  // The eight-byte PNG signature followed by one more byte.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  const std::vector<std::uint8_t> text = {'h', 'i'};
  EXPECT_EQ(qvl::shell::asset_content_type(png, "/picture.txt"), "image/png");
  EXPECT_EQ(qvl::shell::asset_content_type(png, "/picture.svg"), "image/svg+xml");
  const std::pair<const char*, const char*> by_extension[] = {
      {"/a.css", "text/css"},        {"/a.less", "text/css"},    {"/a.sass", "text/css"},
      {"/a.styl", "text/css"},       {"/a.csv", "text/csv"},     {"/a.html", "text/html"},
      {"/a.ico", "image/vnd.microsoft.icon"}, {"/a.js", "text/javascript"}, {"/a.mjs", "text/javascript"},
      {"/a.json", "application/json"}, {"/a.jsonld", "application/ld+json"}, {"/a.mp4", "video/mp4"},
      {"/a.bin", "application/octet-stream"}, {"/a.rtf", "application/rtf"}, {"/a.txt", "text/plain"},
      {"/a.wasm", "text/html"},      {"/noextension", "text/html"}, {"/a.JS", "text/html"},
  };
  for (const auto& [path, type] : by_extension) {
    EXPECT_EQ(qvl::shell::asset_content_type(text, path), type) << path;
  }
}

// Valid escapes decode; C3 followed by "(" is not UTF-8, so C3 becomes U+FFFD and "(" stays.
// Malformed escapes like "%zz" and a trailing "%4" are kept as written, and the overlong C0 AE
// gives two replacement characters.
TEST(AssetServer, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(qvl::shell::percent_decode_lossy("/a%20b"), "/a b");
  EXPECT_EQ(qvl::shell::percent_decode_lossy("/%D0%B8"), "/и");
  EXPECT_EQ(qvl::shell::percent_decode_lossy("/%C3%28"), "/\xEF\xBF\xBD(");
  EXPECT_EQ(qvl::shell::percent_decode_lossy("/%zz%4"), "/%zz%4");
  EXPECT_EQ(qvl::shell::percent_decode_lossy("/%C0%AE"), "/\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
