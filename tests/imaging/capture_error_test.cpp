// The sentences of capture, copy and save failures, and how TooBig writes its two sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/imaging/capture_error.h"

namespace tr::capture {
namespace {

// Compares failure sentences and written sizes with the exact text a user reads. A capture error
// may wrap a save error, whose sentence then stands alone with nothing put around it. The TooBig
// sentence joins two differently written sizes, so each size writer is tested by itself before the
// last test checks them together.
TEST(CaptureError, EachVariantHasItsSentence) {
  // Details and folder paths go into the sentence as given, even when a detail has parentheses of
  // its own, as "Permission denied (os error 13)" does.
  const std::vector<std::pair<CaptureError, std::string>> cases = {
      {CaptureError::no_display(),
       "Tessarune couldn't find a display under the pointer. Move the pointer onto a screen and try again."},
      {CaptureError::expired(), "This capture has expired. Press the shortcut to take a new one."},
      {CaptureError::empty_picture(),
       "This display gave an empty picture. Press the shortcut to try again; if it keeps happening, restart Tessarune."},
      {CaptureError::screen_capture("the X display :9 could not be opened"),
       "The screen couldn't be captured (the X display :9 could not be opened). Try again; if it keeps happening, restart Tessarune."},
      {CaptureError::clipboard("poisoned lock: another task failed inside"),
       "Couldn't copy to the clipboard (poisoned lock: another task failed inside). Try again, or press Save to keep it as a file."},
      {CaptureError::save_failed(SaveError::not_allowed("/home/ann/Pictures/Tessarune")),
       "Tessarune isn't allowed to save in /home/ann/Pictures/Tessarune. Choose another folder in Settings › Save folder."},
      {CaptureError::save_failed(SaveError::folder_gone("/media/usb/shots")),
       "The save folder /media/usb/shots isn't there anymore (was a drive unplugged?). Choose another in Settings › Save folder."},
      {CaptureError::save_failed(SaveError::disk_full()),
       "The disk is full, so the screenshot wasn't saved. Free up some space, then press Save again."},
      {CaptureError::save_failed(SaveError::too_big(2000000, 2600000)),
       "Couldn't fit under 2 MB: the smallest possible is 2.6 MB. Select a smaller area or raise the limit."},
      {CaptureError::save_failed(SaveError::other("Permission denied (os error 13)")),
       "The screenshot wasn't saved (Permission denied (os error 13)). Try again, or copy it instead."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(capture_error_message(error), sentence);
}

// Megabytes are used only when they lose nothing: 1100000 is exactly 11 tenths, so "1.1 MB", while
// 1199999 is not a whole number of tenths and is cut to "1199 KB". A whole number of megabytes has
// no ".0".
TEST(CaptureError, SizeLimitIsWrittenInKilobytesOrWholeTenthsOfMegabytes) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {2000000, "2 MB"},   {2500000, "2.5 MB"}, {750000, "750 KB"},  {1234000, "1234 KB"},
      {1000000, "1 MB"},   {999999, "999 KB"},  {0, "0 KB"},         {999, "0 KB"},
      {1100000, "1.1 MB"}, {1199999, "1199 KB"}, {10000000, "10 MB"}, {25300000, "25.3 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size_limit(bytes), text) << bytes;
}

// The unit depends on the size. From 1000000 bytes it is megabytes, with the tenth kept even when
// zero. From 100000 it is whole kilobytes, and below that kilobytes with a tenth that is dropped
// when zero. So 99999 gives "99.9 KB", not 100, and 5099 has 50 tenths and gives "5 KB".
TEST(CaptureError, SmallestSizeIsRoundedDownToItsUnit) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {1234567, "1.2 MB"}, {1049999, "1.0 MB"}, {1000000, "1.0 MB"}, {999999, "999 KB"},
      {150400, "150 KB"},  {100000, "100 KB"},  {99999, "99.9 KB"},  {5340, "5.3 KB"},
      {5000, "5 KB"},      {5099, "5 KB"},      {5300, "5.3 KB"},    {0, "0 KB"},
      {99, "0 KB"},        {100, "0.1 KB"},     {25000000000, "25000.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_smallest_size(bytes), text) << bytes;
}

// The limit comes first and the smallest size second, each in its own style: 1000000 as a limit is
// "1 MB", while 1049999 as a smallest size is cut to "1.0 MB".
TEST(CaptureError, TooBigNamesBothSizes) {
  EXPECT_EQ(save_error_message(SaveError::too_big(1000000, 1049999)),
            "Couldn't fit under 1 MB: the smallest possible is 1.0 MB. Select a smaller area or raise the limit.");
  EXPECT_EQ(save_error_message(SaveError::too_big(999999, 150400)),
            "Couldn't fit under 999 KB: the smallest possible is 150 KB. Select a smaller area or raise the limit.");
}

}  // namespace
}  // namespace tr::capture
