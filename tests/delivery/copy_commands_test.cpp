// Reading a drawn picture sent to the copy and save commands: its size headers and its body.
#include <gtest/gtest.h>

#include "delivery/copy_commands.h"

namespace tr::delivery {
namespace {

// Builds calls in memory with raw() and passes them to the header reader alone or to the whole
// image reader, then compares the numbers read or the exact error text. An absent optional leaves
// the header out, which is a different input from an empty value.
shell::Invoke raw(std::optional<std::string> width, std::optional<std::string> height,
                  std::size_t bytes) {
  shell::Invoke invoke;
  invoke.command = "copy_rgba";
  invoke.raw = true;
  invoke.bytes.assign(bytes, 0x55);
  if (width) invoke.headers.push_back({"x-width", *width});
  if (height) invoke.headers.push_back({"x-height", *height});
  return invoke;
}

TEST(RawHeader, IsAnUnsigned32BitDecimalNumber) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"10", 10},         {"+10", 10},      {"0", 0},          {"4294967295", 4294967295u},
      {"-1", {}},         {"4294967296", {}}, {"", {}},        {"+", {}},
      {" 10", {}},        {"10 ", {}},      {"1e3", {}},       {"0x10", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto read = delivery::raw_header_u32(raw(c.value, "1", 0), "x-width");
    if (c.number) {
      ASSERT_TRUE(read) << c.value.value_or("(none)");
      EXPECT_EQ(*read, *c.number);
    } else {
      ASSERT_FALSE(read) << c.value.value_or("(none)");
      EXPECT_EQ(read.error(), "missing or invalid x-width header");
    }
  }
}

TEST(RawImage, NeedsBothHeadersThenRawBytesOfExactlyTheSize) {
  struct Case {
    shell::Invoke invoke;
    std::string error;
  } cases[] = {
      {raw(std::nullopt, std::nullopt, 0), "missing or invalid x-width header"},
      {raw("3", "-2", 24), "missing or invalid x-height header"},
      {raw("3", "2", 23), "image bytes don't match the given size"},
      {raw("3", "2", 25), "image bytes don't match the given size"},
      {raw("4294967295", "4294967295", 16), "image bytes don't match the given size"},
  };
  // A pixel takes four bytes, so 3 × 2 needs 24, and 23 and 25 miss it by one on either side. The
  // largest sides need about 2^66 bytes, more than 64 bits hold, and must still end in the size
  // error.
  for (auto& c : cases) {
    auto read = delivery::read_raw_image_headers(c.invoke);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
  // A JSON body is refused once the headers have been read.
  auto json = raw("3", "2", 0);
  // The empty body also falls short of the 24 bytes needed, so this answer puts the check of the
  // body's kind before that of its length.
  json.raw = false;
  auto read = delivery::read_raw_image_headers(json);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "expected raw image bytes");

  // A plus sign passes the whole reader too: 3 × 2 × 4 is the 24 bytes given.
  auto fine = raw("+3", "2", 24);
  auto image = read_raw_image_headers(fine);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->pixels.size(), 24u);
}

}  // namespace
}  // namespace tr::delivery
