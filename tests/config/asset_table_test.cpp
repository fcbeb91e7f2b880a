/*
 * Checks looking up files in a table, unpacking them and choosing their content types. The lookup
 * tests share one table, packed once from the sample pages for the whole suite, while the
 * unpacking tests build single entries over local byte strings. An entry only points at its bytes,
 * so each test keeps their owner alive while it uses the entry.
 */
#include "config/asset_table.h"

#include "config/page_fixture.h"

namespace tr::config {
namespace {

class AssetTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder is deleted when this function returns, so the shared table must rest on the
    // pack's bytes in memory and not on the files.
    fixture::TempDir dir;
    fixture::write_pages(dir.path(), fixture::sample_pages());
    auto pack = pack_folder(dir.path());
    ASSERT_TRUE(pack) << pack.error();
    // Created on the heap because the table is needed beyond this function; TearDownTestSuite
    // deletes it after the last test of the suite.
    s_memory = new fixture::MemoryTable(std::move(*pack));
  }
  static void TearDownTestSuite() {
    delete s_memory;
    s_memory = nullptr;
  }
  const AssetTable& table() const { return s_memory->table; }

  static fixture::MemoryTable* s_memory;
};
fixture::MemoryTable* AssetTableTest::s_memory = nullptr;

TEST_F(AssetTableTest, FindsEveryPathExactly) {
  for (const auto& [path, bytes] : fixture::sample_pages()) {
    const AssetEntry* entry = table().find(path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->path, path);
  }
}

TEST_F(AssetTableTest, FindsNothingForOtherPaths) {
  // find takes the request path alone: the caller drops the query ("scroll.html?part=strip"
  // is looked up as "/scroll.html"), and there are no fallbacks such as an index page.
  for (std::string_view path :
       {"/", "", "/index.html", "/scroll.html?part=strip", "scroll.html", "/scroll", "/scroll.htm",
        "/scroll.html/", "/Scroll.html", "/assets", "/assets/", "/assets/t-AbC123_-",
        "/locales/fr.json", "/zzz", "/a"}) {
    // The paths include near misses of real keys and both ends of the order: "/a" sorts before
    // every key and "/zzz" after them all.
    EXPECT_EQ(table().find(path), nullptr) << path;
  }
}

TEST(AssetTable, EmptyTableFindsNothing) {
  AssetTable empty;
  EXPECT_EQ(empty.find("/overlay.html"), nullptr);
}

TEST(AssetTable, DamagedEntriesFailNamingThePath) {
  std::string good = *brotli_compress("export const value = 42;\n");
  std::string flipped = good;
  // The loop starts at 1 and leaves the first byte, which carries the window size, as it was. The
  // damage therefore lies in the data behind it.
  for (std::size_t i = 1; i < flipped.size(); ++i) flipped[i] = static_cast<char>(~flipped[i]);
  struct Case {
    std::string name;
    std::string bytes;
    std::string message_part;
  };
  // Each message part separates one kind of failure: a stream that stops early, one that ends
  // before its bytes do, and one that cannot be decoded. Empty input counts as stopping early, not
  // as an empty file.
  const Case cases[] = {
      {"empty", "", "cut short"},
      {"truncated", good.substr(0, good.size() / 2), "cut short"},
      {"trailing bytes", good + "xyz", "data follows the end"},
      {"flipped bits", flipped, "damaged"},
      {"plain text", "<!doctype html>", "damaged"},
  };
  for (const auto& c : cases) {
    AssetEntry entry{"/assets/v-12345678.js",
                     reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()};
    auto unpacked = decompress(entry);
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_NE(unpacked.error().find("/assets/v-12345678.js"), std::string::npos)
        << unpacked.error();
    EXPECT_NE(unpacked.error().find(c.message_part), std::string::npos)
        << c.name << ": " << unpacked.error();
  }
}

TEST(AssetTable, DecompressesFilesLargerThanTheFirstGuess) {
  std::string plain(3 << 20, 'a');  // shrinks to a few bytes: the output must grow many times
  std::string packed = *brotli_compress(plain);
  AssetEntry entry{"/big.txt", reinterpret_cast<const unsigned char*>(packed.data()),
                   packed.size()};
  auto unpacked = decompress(entry);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(*unpacked, plain);
}

TEST(AssetTable, ContentTypesByExtension) {
  // The text after the last dot decides, and just within the last path segment:
  // "/assets/t-AbC123_-.js.map" is not a script, and "/folder.js/file" has no extension. Case is
  // ignored, as "/UPPER.HTML" shows. Whatever is not recognised gets application/octet-stream.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/overlay.html", "text/html"},
      {"/assets/t-AbC123_-.js", "text/javascript"},
      {"/assets/t-AbC123_-.css", "text/css"},
      {"/locales/pt-BR.json", "application/json"},
      {"/icons/32x32.png", "image/png"},
      {"/icons/logo.svg", "image/svg+xml"},
      {"/fonts/ui.woff2", "font/woff2"},
      {"/favicon.ico", "image/x-icon"},
      {"/images/card.webp", "image/webp"},
      {"/notes.txt", "text/plain"},
      {"/UPPER.HTML", "text/html"},
      {"/assets/t-AbC123_-.js.map", "application/octet-stream"},
      {"/fonts/ui.woff", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/folder.js/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace tr::config
