#include "capture/imaging/encode_to_fit.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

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

// The search's encoder, which encodes one step ahead: when the search asks for the last rung at
// full size (it does after the first rung did not fit), the scaling rung at full size, which it
// asks for next when the last rung does not fit either, is encoded beside it on another thread.
// The search still sees its own attempts one after another and gets the same bytes; an attempt
// made ahead that it never asks for is waited for and dropped.
class AheadEncoder {
 public:
  AheadEncoder(const RgbaImage& image, const FitLadder& ladder, settings::SaveFormat format,
               settings::Compression compression, float scale)
      : m_image(image), m_ladder(ladder), m_format(format), m_compression(compression), m_scale(scale) {}

  Result<std::vector<std::uint8_t>> operator()(const FitStep& step, float factor) {
    if (m_ahead && factor >= 1.0f && step == m_ahead->step) {
      m_ahead->thread.join();
      auto bytes = std::move(m_ahead->bytes);
      m_ahead.reset();
      return bytes;
    }
    const std::size_t last = m_ladder.rungs.size() - 1;
    const std::size_t scaling = m_ladder.scaling;
    if (factor >= 1.0f && last > 0 && step == m_ladder.rungs[last] && scaling != 0 && scaling != last &&
        std::min(m_image.width, m_image.height) > kFitShortestSide && !m_ahead)
      start_ahead(m_ladder.rungs[scaling]);
    return encode_step(m_image, step, factor, m_format, m_compression, m_scale);
  }

 private:
  struct Ahead {
    FitStep step;
    Result<std::vector<std::uint8_t>> bytes;
    std::jthread thread;
  };

  void start_ahead(const FitStep& step) {
    m_ahead.emplace();
    m_ahead->step = step;
    try {
      m_ahead->thread = std::jthread([this] {
        try {
          m_ahead->bytes = encode_step(m_image, m_ahead->step, 1.0f, m_format, m_compression, m_scale);
        } catch (const std::exception&) {
          m_ahead->bytes = fail("the picture could not be encoded");
        }
      });
    } catch (const std::system_error&) {
      m_ahead.reset();  // encoded when asked for
    }
  }

  const RgbaImage& m_image;
  const FitLadder& m_ladder;
  settings::SaveFormat m_format;
  settings::Compression m_compression;
  float m_scale;
  std::optional<Ahead> m_ahead;  // joined when dropped
};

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
  AheadEncoder ahead(image, *ladder, format, compression, scale);
  const StepEncoder encode = [&](const FitStep& step, float factor) {
    ++attempts;
    return ahead(step, factor);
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
