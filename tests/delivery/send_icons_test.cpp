/*
 * Tests the icon cache from its key up to the app_icon command. The key tests pin the hash and the
 * path rules behind the cache file names. The fixture tests then call cached_app_icon with a
 * drawer that counts its calls, so the count tells a cache hit from a redraw. The key also follows
 * the target's modification time, so a test must work out a cache file's name before it changes
 * the target. The last test goes through the command table and a real picture file instead.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "capture/imaging/png_encode.h"
#include "delivery/send_icons.h"
#include "send_fixture.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(SendIconKey, SipHashGivesTheReferenceValues) {
  // SipHash-2-4 of the bytes 00..0e under the key 00..0f, from the reference implementation.
  std::vector<std::uint8_t> message;
  for (int i = 0; i < 15; ++i) message.push_back(static_cast<std::uint8_t>(i));
  // The key bytes are read as two little-endian words, so 00..07 become 0x0706050403020100.
  // Fifteen message bytes make one full block of eight and a tail of seven.
  EXPECT_EQ(siphash(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message),
            0xa129ca6149be45e5ULL);
  // An empty message still hashes a final block that holds its length.
  EXPECT_EQ(siphash(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, {}), 0x726fdb47dd0e0e31ULL);
}

TEST(SendIconKey, OnePathWrittenTwoWaysHasOneKey) {
  // Paths that do not exist: only the path is hashed.
  EXPECT_EQ(icon_cache_key("/apps/x.desktop"), icon_cache_key("/apps/./x.desktop"));
  // Doubled and trailing separators add no segment to the hash.
  EXPECT_EQ(icon_cache_key("/apps/x.desktop"), icon_cache_key("//apps//x.desktop/"));
  EXPECT_NE(icon_cache_key("/apps/x.desktop"), icon_cache_key("/apps/X.desktop"));
  // The same bytes cut into other segments are another path.
  EXPECT_NE(icon_cache_key("ab/cd"), icon_cache_key("abcd"));
  // Skipping ".." the way "." is skipped would make these two equal.
  EXPECT_NE(icon_cache_key("/apps/x.desktop"), icon_cache_key("/apps/../x.desktop"));
  EXPECT_EQ(icon_cache_name(0x1234), "0000000000001234.png");
}

class SendIcons : public test::SendFixture {
 protected:
  fs::path icons = scratch.path() / "data" / "icons";
  int drawn = 0;
  // Returns the same picture on each call: transparent except for one opaque pixel at the start.
  IconDrawer draw = [this](const fs::path&) -> std::optional<RgbaImage> {
    ++drawn;
    RgbaImage image{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
    image.pixels[0] = 200;
    image.pixels[3] = 255;
    return image;
  };
};

TEST_F(SendIcons, AnIconIsDrawnOncePerVersionOfItsFile) {
  const fs::path target = install(scratch.path() / "tool.desktop", entry("Tool"));
  auto first = cached_app_icon(target, icons, draw);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(std::vector<std::uint8_t>(first->begin(), first->begin() + 4),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
  // Worked out before the file time moves below; afterwards the same call gives another name.
  const fs::path cached = icons / icon_cache_name(icon_cache_key(target));
  EXPECT_EQ(bytes_of(test::read_text(cached)), *first);
  auto second = cached_app_icon(target, icons, draw);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Equal bytes alone would not prove a cache hit, since draw repeats its picture; the count does.
  EXPECT_EQ(drawn, 1);

  // The program is updated: a new key, drawn again; the old file stays.
  fs::last_write_time(target, fs::last_write_time(target) + std::chrono::seconds(10));
  ASSERT_TRUE(cached_app_icon(target, icons, draw));
  EXPECT_EQ(drawn, 2);
  EXPECT_TRUE(fs::exists(cached));
  EXPECT_EQ(std::distance(fs::directory_iterator(icons), fs::directory_iterator()), 2);
}

TEST_F(SendIcons, ACacheFileThatIsNoPictureIsSetAsideAndRedrawn) {
  const fs::path target = install(scratch.path() / "tool", "x");
  const fs::path cached = icons / icon_cache_name(icon_cache_key(target));
  fs::create_directories(icons);
  // Three bytes, a PNG signature broken off before its G. The hex escape ends at P, which is no
  // hex digit.
  test::write_text(cached, "\x89PN");
  auto icon = cached_app_icon(target, icons, draw);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(test::read_text(fs::path(cached.string() + ".bad")), "\x89PN");
  EXPECT_EQ(bytes_of(test::read_text(cached)), *icon);
}

TEST_F(SendIcons, FailuresNameTheirCause) {
  const fs::path target = install(scratch.path() / "tool", "x");
  IconDrawer none = [](const fs::path&) { return std::optional<RgbaImage>(); };
  auto missing = cached_app_icon(target, icons, none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no icon found");
  EXPECT_FALSE(fs::exists(icons));  // nothing cached: the next request asks again

  const fs::path blocked = scratch.path() / "blocked";
  // A plain file as the parent makes creating the folder fail whatever rights the test runs with.
  test::write_text(blocked, "a file where the folder would be");
  auto uncached = cached_app_icon(target, blocked / "icons", draw);
  ASSERT_FALSE(uncached);
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // system's own wording open.
  EXPECT_EQ(uncached.error().rfind("icon couldn't be cached: ", 0), 0u) << uncached.error();
}

TEST_F(SendIcons, AppIconAnswersTheEntrysPictureOrNoIcon) {
  // A picture file the entry names: read without a display.
  RgbaImage red;
  red.width = red.height = 16;
  // 16 × 16 pixels of four bytes each, opaque red.
  for (int i = 0; i < 256; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0, 255});
  auto png = capture::encode_png(red);
  ASSERT_TRUE(png);
  const fs::path picture = scratch.path() / "red.png";
  test::write_text(picture, std::string(png->begin(), png->end()));
  install(shared_apps / "claude.desktop", entry("Claude", "Icon=" + picture.string() + "\n"));
  load({builtin("claude", true, true)});  // hidden and removed entries have icons too

  auto icon = app.call(table, "app_icon", {{"id", "claude"}});
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(icon->is_bytes);
  // The PNG header's width and height (big-endian at bytes 16 and 20): 64 × 64.
  ASSERT_GT(icon->bytes.size(), 24u);
  // The source was 16 × 16, so the answer is a scaled picture and not the file's own bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(icon->bytes.begin() + 16, icon->bytes.begin() + 24),
            (std::vector<std::uint8_t>{0, 0, 0, 64, 0, 0, 0, 64}));
  EXPECT_TRUE(fs::exists(scratch.path() / "icons"));  // beside settings.json
  EXPECT_EQ(
      std::distance(fs::directory_iterator(scratch.path() / "icons"), fs::directory_iterator()), 1);

  // Nothing is installed for codex here and no stored entry is called custom-9, yet both get the
  // same short answer.
  for (const char* id : {"codex", "windows", "print", "custom-9"}) {
    auto none = app.call(table, "app_icon", {{"id", id}});
    ASSERT_FALSE(none) << id;
    EXPECT_EQ(none.error(), "no icon") << id;
  }
}

}  // namespace
}  // namespace tr::delivery
