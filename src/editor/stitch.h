// Scrolling capture's stitcher: turns the grabs of a scrolled area into one tall picture.
//
// Every grab is reduced to a row profile (32 brightness values a row) and all decisions are taken
// on profiles: whether the content moved, by how many rows, and which rows are new. Rows that
// don't scroll (a toolbar at the top, a status bar at the bottom) are found at the first accepted
// step and kept out of the matching from then on. The stitcher also keeps the narrow preview strip
// shown beside the area while capturing.
//
// Pure computation on pictures in memory; one capture thread owns a Stitcher and its PreviewStrip.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/rgba_image.h"

namespace tr::editor {

// 32 mean brightness values (0 to 255) a row, row after row.
struct RowProfile {
  static constexpr std::uint32_t blocks = 32;
  std::uint32_t rows = 0;
  std::vector<float> values;  // rows × 32

  const float* row(std::uint32_t i) const { return values.data() + std::size_t{i} * blocks; }
};

// Value j of row i: the mean of 77 R + 150 G + 29 B over the row's columns
// floor(j W / 32) … floor((j + 1) W / 32) − 1 (at least one column), divided by 256. Alpha is
// ignored. Reads every pixel once.
RowProfile row_profile(const RgbaImage& frame);

// Mean absolute difference of row i of a and row j of b; both rows must exist.
float row_distance(const RowProfile& a, std::uint32_t i, const RowProfile& b, std::uint32_t j);

// Mean row_distance of the n rows of a from sa and of b from sb, sampled every max(1, n / 240)
// rows (so at most 479 rows are compared). The largest finite float when n is 0.
float band_distance(const RowProfile& a, std::uint32_t sa, const RowProfile& b, std::uint32_t sb,
                    std::uint32_t n);

// What a grab did: "ok" (first frame taken, or new rows added), "still" (nothing moved), "lost"
// (no match with the last matched frame; the grab is dropped), "full" (the height cap is reached).
enum class StitchState { ok, still, lost, full };

std::string_view stitch_state_name(StitchState state);

// The preview shown beside the area: everything added, scaled to 224 pixels wide, of which the
// newest 4400 rows are kept.
struct PreviewStrip {
  static constexpr std::uint32_t width = 224;
  static constexpr std::uint32_t row_limit = 4400;

  RgbaImage image{width, 0, {}};
  std::uint64_t source_rows = 0;  // rows of full-size pixels added so far
  bool changed = false;           // set when the image changes; the taker clears it

  // Appends the piece scaled by 224 / its width (triangle filter). The height it gets is the
  // difference of the rounded scaled totals before and after it, so the preview's height stays
  // the rounded scaled height of everything added. Oldest rows fall off the top past 4400.
  void add(const RgbaImage& piece);
  // The same for `height` rows of `width` RGBA pixels at `pixels`, without gaps.
  void add(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);
};

// One capture's stitched picture so far: the first frame, the new rows of each accepted step, and
// the last matched frame's profile (and its footer rows) for the next comparison. The first frame
// and the new rows are kept in one buffer, reserved for the height cap, which becomes the picture.
// Copyable; a capture only ever moves it.
class Stitcher {
 public:
  static constexpr std::uint32_t cap = 20000;  // rows of the finished picture

  // Rows of the picture compose_scroll_image would build: 0 before the first frame.
  std::uint32_t height() const { return started_ ? stitched_height_ + footer_rows_ : 0; }

  bool started() const { return started_; }
  std::uint32_t frame_width() const { return frame_width_; }
  std::uint32_t frame_height() const { return frame_height_; }
  // Decided at the first accepted step, then kept; 0 until then.
  bool fixed() const { return fixed_; }
  std::uint32_t header_rows() const { return header_rows_; }
  std::uint32_t footer_rows() const { return footer_rows_; }
  std::uint32_t stitched_height() const { return stitched_height_; }  // without the footer
  bool full() const { return full_; }

 private:
  friend StitchState add_frame(Stitcher& stitcher, PreviewStrip& preview, RgbaImage frame);
  friend std::optional<RgbaImage> compose_scroll_image(Stitcher&& stitcher);

  bool started_ = false;
  std::uint32_t frame_width_ = 0, frame_height_ = 0;
  // The first frame's rows (down to its footer once that is known), then each step's new rows:
  // stitched height rows of frame width.
  std::vector<std::uint8_t> stitched_;
  RowProfile last_profile_;
  // The last matched frame's footer rows (once fixed; until the first accepted step the last
  // matched frame is the first frame and no footer is needed).
  std::vector<std::uint8_t> last_footer_;
  bool fixed_ = false;
  std::uint32_t header_rows_ = 0, footer_rows_ = 0;
  std::uint32_t stitched_height_ = 0;
  bool full_ = false;
};

// Takes one grab: the first is kept whole; each later one is compared with the last matched frame
// and, when it moved by an acceptable shift, its new rows are kept and shown in the preview.
// A grab of another size than the first (or whose pixels don't fill its size) answers "lost".
// Once "full", every grab answers "full" and is dropped.
StitchState add_frame(Stitcher& stitcher, PreviewStrip& preview, RgbaImage frame);

// The stitched picture: the first frame down to its footer, the strips in order, then the last
// matched frame's footer rows. None before the first frame. Consumes the stitcher, whose buffer
// becomes the picture: only the footer rows are copied.
std::optional<RgbaImage> compose_scroll_image(Stitcher&& stitcher);

}  // namespace tr::editor
