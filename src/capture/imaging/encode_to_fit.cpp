#include "capture/imaging/encode_to_fit.h"

#include <chrono>

#include "base/log.h"
#include "capture/imaging/area_average.h"
#include "capture/imaging/encode_capture.h"
#include "capture/imaging/fit_search.h"
#include "capture/imaging/jpeg_encode.h"
#include "capture/imaging/quantised_png.h"

namespace tr::capture {

namespace {

constexpr const char* kLogTarget = "tessarune_lib::capture";

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

Result<std::vector<std::uint8_t>> encode_as(const RgbaImage& image, const FitStep& step,
                                            settings::SaveFormat format,
                                            settings::Compression compression, float scale) {
  switch (step.form) {
    case FitStep::Form::Lossless: return encode_capture(image, format, compression, scale);
    case FitStep::Form::Quality: return jpeg_bytes(image, step.value);
    case FitStep::Form::Colours: return quantised_png(image, step.value);
  }
  return fail("unknown fitting step");
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_step(const RgbaImage& image, const FitStep& step,
                                              float factor, settings::SaveFormat format,
                                              settings::Compression compression, float scale) {
  if (factor < 1.0f) {
    const auto [w, h] = scale_size(image.width, image.height, factor);
    return encode_as(reduce_area_average(image, w, h), step, format, compression, scale);
  }
  return encode_as(image, step, format, compression, scale);
}

FitReport make_fit_report(const FitLadder& ladder, const FitStep& step, float factor,
                          std::uint32_t width, std::uint32_t height, std::uint64_t bytes,
                          std::uint64_t limit) {
  FitReport report;
  const auto [w, h] = scale_size(width, height, factor);
  report.bytes = bytes;
  report.limit = limit;
  report.width = w;
  report.height = h;
  report.percent = fit_percent(w, width);
  if (step.form == FitStep::Form::Quality && step != ladder.rungs.front())
    report.quality = static_cast<std::uint8_t>(step.value);
  if (step.form == FitStep::Form::Colours) report.colours = step.value;
  return report;
}

tl::expected<EncodedCapture, SaveError> encode_to_fit(const RgbaImage& image,
                                                      settings::SaveFormat format,
                                                      settings::Compression compression,
                                                      float scale,
                                                      std::optional<std::uint64_t> limit) {
  const auto ladder = fit_ladder(format, compression);
  if (!limit || !ladder) {
    auto bytes = encode_capture(image, format, compression, scale);
    if (!bytes) return tl::unexpected(SaveError::other(bytes.error()));
    return EncodedCapture{std::move(*bytes), std::nullopt};
  }

  const auto start = std::chrono::steady_clock::now();
  std::uint32_t attempts = 0;
  const StepEncoder encode = [&](const FitStep& step, float factor) {
    ++attempts;
    return encode_step(image, step, factor, format, compression, scale);
  };
  auto search = search_fit(*ladder, image.width, image.height, *limit, encode);
  if (!search) return tl::unexpected(SaveError::other(search.error()));

  if (!search->found) {
    log::info(kLogTarget, "couldn't fit under {} bytes: smallest {}, {} tries in {} ms", *limit,
              search->smallest, attempts, ms_since(start));
    return tl::unexpected(SaveError::too_big(*limit, search->smallest));
  }
  auto& found = *search->found;
  const FitReport report = make_fit_report(*ladder, found.step, found.factor, image.width,
                                           image.height, found.bytes.size(), *limit);
  log::info(kLogTarget, "fitted under {} bytes: {} bytes, {} at {}% ({}x{}), {} tries in {} ms",
            *limit, report.bytes, fit_step_text(found.step), report.percent, report.width,
            report.height, attempts, ms_since(start));
  return EncodedCapture{std::move(found.bytes), report};
}

}  // namespace tr::capture
