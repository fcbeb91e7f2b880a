/*
 * Checks how a folder of built pages becomes a pack: listing its files under table paths,
 * compressing them, hashing the scripts, and writing a result to disk when it differs. Most tests
 * write the sample pages into a temporary folder, pack it and compare the pack with the same
 * sample map. Packed bytes are read back through an in-memory table and decompress, so both
 * directions are covered. Failures arrive as error texts, which must name the path concerned.
 */
#include "config/asset_pack.h"

#include <set>
#include <sys/stat.h>

#include "config/page_fixture.h"

namespace tr::config {
namespace {

using fixture::TempDir;

TEST(AssetPack, KeysAreSortedPathsWithLeadingSlash) {
  TempDir dir;
  fixture::write_pages(dir.path(), fixture::sample_pages());
  const std::vector<std::string> expected = {
      "/assets/burst-00000000.js", "/assets/burst-11111111.js", "/assets/overlay-Bq3x_9Zk.js",
      "/assets/t-AbC123_-.css",    "/assets/t-AbC123_-.js",     "/empty.txt",
      "/icons/raw.bin",            "/locales/de.json",          "/locales/pt-BR.json",
      "/overlay.html",             "/scroll.html",              "/sync.html",
  };
  // The folder may be named with or without a trailing separator.
  for (const auto& folder : {dir.path(), dir.path() / ""}) {
    auto listed = list_page_files(folder);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> keys;
    for (const auto& [key, file] : *listed) keys.push_back(key);
    // The vectors are compared in order, so this checks the sorting as well as the set of keys.
    EXPECT_EQ(keys, expected) << folder;
  }
}

TEST(AssetPack, EmptyFolderPacksNothing) {
  TempDir dir;
  auto pack = pack_folder(dir.path());
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_TRUE(pack->files.empty());
  EXPECT_TRUE(pack->script_hashes.empty());
}

TEST(AssetPack, BadFoldersFailNamingThePath) {
  TempDir dir;
  fixture::write_file(dir.path() / "plain.txt", "x");
  std::filesystem::create_directories(dir.path() / "dangling");
  std::filesystem::create_symlink(dir.path() / "nowhere.js", dir.path() / "dangling" / "a.js");
  ::mkfifo((dir.path() / "pipe" ).c_str(), 0600);
  std::filesystem::create_directories(dir.path() / "fifo");
  // The pipe is made at the top and moved in once its folder exists. Opening a pipe for reading
  // normally waits for a writer, so packing has to turn it down by its file type and not by trying
  // to read it.
  std::filesystem::rename(dir.path() / "pipe", dir.path() / "fifo" / "pipe");

  struct Case {
    std::filesystem::path folder;
    std::string message_part;
  };
  const Case cases[] = {
      {dir.path() / "missing", "does not exist"},
      {dir.path() / "plain.txt", "is not a folder"},
      {dir.path() / "dangling", "is not a regular file"},
      {dir.path() / "fifo", "is not a regular file"},
  };
  for (const auto& c : cases) {
    auto pack = pack_folder(c.folder);
    ASSERT_FALSE(pack) << c.folder;
    EXPECT_NE(pack.error().find(c.message_part), std::string::npos) << pack.error();
    EXPECT_NE(pack.error().find(c.folder.string()), std::string::npos) << pack.error();
  }
}

// The brotli stream header: the window bits in the first byte's low bits.
int window_bits(unsigned char first) {
  // Three forms are told apart by the lowest bits. An even first byte means 16 bits. Otherwise the
  // next three bits, if not zero, are added to 17: 0x0B gives 5 and so 22. If they are zero, the
  // three bits from bit 4 decide: 0x21 gives 2 and so 10.
  if ((first & 1) == 0) return 16;
  int n = (first >> 1) & 7;
  if (n != 0) return 17 + n;
  int m = (first >> 4) & 7;
  return m == 0 ? 17 : 8 + m;
}

TEST(AssetPack, EveryFileRoundTripsCompressedWithA22BitWindow) {
  TempDir dir;
  auto pages = fixture::sample_pages();
  fixture::write_pages(dir.path(), pages);
  auto pack = pack_folder(dir.path());
  ASSERT_TRUE(pack) << pack.error();
  // The pack is moved in because the table's entries point into its bytes; memory has to live as
  // long as they are used, and pack is not to be read after this.
  fixture::MemoryTable memory(std::move(*pack));

  ASSERT_EQ(memory.table.count, pages.size());
  for (const auto& entry : memory.entries) {
    const std::string& plain = pages.at(std::string(entry.path));
    std::string_view stored(reinterpret_cast<const char*>(entry.data), entry.size);
    // This holds for the empty page too: its compressed stream still has bytes, and it must unpack
    // to an empty string. It is exempt just from the window check below.
    ASSERT_GT(entry.size, 0u) << entry.path;
    EXPECT_NE(stored, plain) << entry.path << " is stored uncompressed";
    if (!plain.empty()) {
      EXPECT_EQ(window_bits(entry.data[0]), 22) << entry.path;
    }
    auto unpacked = decompress(entry);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(*unpacked, plain) << entry.path;
  }
  // The repetitive script really shrinks.
  const auto* big = memory.table.find("/assets/overlay-Bq3x_9Zk.js");
  ASSERT_NE(big, nullptr);
  // Multiplying the packed size by ten asks for less than a tenth of the plain size.
  EXPECT_LT(big->size * 10, pages.at("/assets/overlay-Bq3x_9Zk.js").size());
}

TEST(AssetPack, ScriptHashTextIsTheBase64Sha256) {
  // Known SHA-256 digests of "" and "abc".
  EXPECT_EQ(script_hash_text(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash_text("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetPack, OneSortedHashPerScriptFile) {
  TempDir dir;
  auto pages = fixture::sample_pages();
  fixture::write_pages(dir.path(), pages);
  auto pack = pack_folder(dir.path());
  ASSERT_TRUE(pack) << pack.error();

  // A multiset keeps repeats, so a hash that is dropped or listed twice shows up. It also sorts
  // both sides, which is why the order of the pack's own list needs its separate check.
  std::multiset<std::string> expected;
  for (const auto& [key, bytes] : pages)
    if (key.ends_with(".js")) expected.insert(script_hash_text(bytes));
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(std::multiset<std::string>(pack->script_hashes.begin(), pack->script_hashes.end()),
            expected);
  EXPECT_TRUE(std::is_sorted(pack->script_hashes.begin(), pack->script_hashes.end()));
  // The opening quote and "sha256-" take 8 characters, the 32-byte digest takes 44 in base64, and
  // the closing quote adds 1, which makes 53.
  for (const auto& hash : pack->script_hashes) EXPECT_EQ(hash.size(), 53u) << hash;
  for (const auto& file : pack->files) EXPECT_EQ(file.is_script, file.path.ends_with(".js"));
}

TEST(AssetPack, WriteIfChangedLeavesAnEqualFileAlone) {
  TempDir dir;
  auto file = dir.path() / "nested" / "table.cpp";
  auto first = write_if_changed(file, "one");
  ASSERT_TRUE(first) << first.error();
  // The returned value tells whether the file was written: true for a new file in a folder that
  // did not exist yet, false for equal content, and true again for other content.
  EXPECT_TRUE(*first);
  EXPECT_EQ(fixture::read_file(file), "one");

  auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(file, old_time);
  auto same = write_if_changed(file, "one");
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(*same);
  EXPECT_EQ(std::filesystem::last_write_time(file), old_time);

  auto changed = write_if_changed(file, "two");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(fixture::read_file(file), "two");
  // No file with the added ".tmp" ending may stay behind after a replacement.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nested" / "table.cpp.tmp"));
}

TEST(AssetPack, WriteIfChangedFailsWhereNoFolderCanBe) {
  TempDir dir;
  fixture::write_file(dir.path() / "file", "x");
  // The parent of the target is a regular file, so no folder can be made there, and the error must
  // name that parent.
  auto written = write_if_changed(dir.path() / "file" / "table.cpp", "content");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find((dir.path() / "file").string()), std::string::npos)
      << written.error();
}

}  // namespace
}  // namespace tr::config
