// Encoding a capture for saving, under an optional size limit: without one (or for PDF) once,
// in the settings' format; with one, through the format's ladder and, when no rung fits, at a
// reduced size, reporting how the file was brought under the limit. One Info log line per
// fitted call. Any thread; a fitted call may encode attempts it expects to be asked for on other
// threads (a sample estimate of the first rung decides which), all joined before it returns; its
// answer is the one the search gives when each attempt is encoded in turn, with the very bytes
// measured. Writes nothing to disk.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "base/result.h"
#include "base/rgba_image.h"
#include "capture/imaging/capture_error.h"
#include "capture/imaging/fit_step.h"
#include "settings/settings.h"

namespace tr::capture {

// How a saved file was brought under the size limit.
struct FitReport {
  std::uint64_t bytes = 0;
  std::uint64_t limit = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t percent = 100;
  std::optional<std::uint8_t> quality;
  std::optional<std::uint16_t> colours;
};

struct EncodedCapture {
  std::vector<std::uint8_t> bytes;
  std::optional<FitReport> report;  // exactly when a limit was given and the format is not PDF
};

// The bytes of the file, and how they were fitted. An encoder failure is SaveError Other with the
// encoder's text; nothing small enough is TooBig (limit, smallest size reached).
tl::expected<EncodedCapture, SaveError> encode_to_fit(const RgbaImage& image,
                                                      settings::SaveFormat format,
                                                      settings::Compression compression,
                                                      float scale,
                                                      std::optional<std::uint64_t> limit);

// One attempt: the picture (reduced by area averaging to scale_size when factor is below 1.0)
// encoded by the step: Lossless as encode_capture, Quality as JPEG, Colours as a quantised PNG.
Result<std::vector<std::uint8_t>> encode_step(const RgbaImage& image, const FitStep& step,
                                              float factor, settings::SaveFormat format,
                                              settings::Compression compression, float scale);

// The report of a fit: the step and factor chosen for a picture of this size.
FitReport make_fit_report(const FitLadder& ladder, const FitStep& step, float factor,
                          std::uint32_t width, std::uint32_t height, std::uint64_t bytes,
                          std::uint64_t limit);

}  // namespace tr::capture
