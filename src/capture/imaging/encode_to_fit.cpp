#include "capture/imaging/encode_to_fit.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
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

using Bytes = std::vector<std::uint8_t>;

// An estimate of a full-size attempt's size from a sample of the picture: kSampleStrips strips
// of rows spread evenly over it, together an eighth of its height, encoded as one picture.
constexpr std::uint32_t kSampleStrips = 8;
constexpr std::uint32_t kSampleShare = 8;
// Pictures this short are not sampled (nothing is encoded ahead of the search's asking).
constexpr std::uint32_t kSampleLeastHeight = kSampleStrips * kSampleShare * 2;
// An estimate this far over the limit (or more) counts as not fitting.
constexpr double kClearlyOver = 1.25;

std::optional<std::uint64_t> estimate_size(const RgbaImage& image, const FitStep& step,
                                           settings::SaveFormat format,
                                           settings::Compression compression, float scale) {
  if (image.height < kSampleLeastHeight || image.pixels.size() != std::size_t{image.width} * image.height * 4u)
    return std::nullopt;
  const std::uint32_t strip = image.height / (kSampleStrips * kSampleShare);
  const std::size_t row = std::size_t{image.width} * 4u;
  RgbaImage sample;
  sample.width = image.width;
  sample.height = strip * kSampleStrips;
  sample.pixels.resize(row * sample.height);
  for (std::uint32_t k = 0; k < kSampleStrips; ++k) {
    const std::size_t from = std::size_t{image.height} * (2 * k + 1) / (2 * kSampleStrips) - strip / 2;
    std::memcpy(sample.pixels.data() + row * strip * k, image.pixels.data() + row * from, row * strip);
  }
  auto bytes = encode_as(sample, step, format, compression, scale);
  if (!bytes) return std::nullopt;
  return static_cast<std::uint64_t>(static_cast<double>(bytes->size()) * image.height / sample.height);
}

// The search's encoder. It answers every attempt with the bytes encode_step gives, the search
// seeing its attempts one after another, but encodes some of them before they are asked for, on
// threads of their own (an attempt under way is never started again, and the search's asking
// for it waits for it):
// - beside the first rung, a sample of it is encoded; when that estimate is clearly over the
//   limit, the last rung and the scaling rung at full size are started (for JPEG, whose rungs
//   are cheap, every rung at full size);
// - when the last rung fits at full size, every rung between the first and the last is started,
//   so the bisection that follows finds them all under way;
// - when the last rung does not fit, the scaling rung at full size, which the search asks for
//   next, is started beside it.
// Attempts made ahead that the search never asks for are waited for and dropped when the
// encoder goes.
class FitEncoder {
 public:
  FitEncoder(const RgbaImage& image, const FitLadder& ladder, settings::SaveFormat format,
             settings::Compression compression, float scale, std::uint64_t limit)
      : m_image(image), m_ladder(ladder), m_format(format), m_compression(compression), m_scale(scale),
        m_limit(limit) {}

  // Each attempt still under way is joined as m_ahead goes.
  ~FitEncoder() = default;

  Result<Bytes> operator()(const FitStep& step, float factor) {
    const auto [w, h] = scale_size(m_image.width, m_image.height, factor);
    const Key key{step, w, h};
    if (auto made = take(key)) return std::move(*made);
    const bool full = factor >= 1.0f;
    const std::size_t last = m_ladder.rungs.size() - 1;
    std::jthread scout;
    if (full && step == m_ladder.rungs[0] && last > 0) scout = start_scout();
    if (full && last > 0 && step == m_ladder.rungs[last] && reducible()) start(m_ladder.rungs[m_ladder.scaling]);
    auto bytes = encode_step(m_image, step, factor, m_format, m_compression, m_scale);
    if (scout.joinable()) scout.join();
    return after(key, std::move(bytes));
  }

 private:
  struct Key {
    FitStep step;
    std::uint32_t width = 0, height = 0;
    bool operator==(const Key&) const = default;
  };
  struct Ahead {
    Key key;
    Result<Bytes> bytes;
    std::jthread thread;  // sets bytes
  };

  bool reducible() const { return std::min(m_image.width, m_image.height) > kFitShortestSide; }

  // An attempt made ahead, or nothing.
  std::optional<Result<Bytes>> take(const Key& key) {
    std::unique_ptr<Ahead> ahead;
    {
      std::lock_guard lock(m_mutex);
      auto it = std::find_if(m_ahead.begin(), m_ahead.end(), [&](const auto& a) { return a->key == key; });
      if (it == m_ahead.end()) return std::nullopt;
      ahead = std::move(*it);
      m_ahead.erase(it);
    }
    ahead->thread.join();
    return after(key, std::move(ahead->bytes));
  }

  // Starts what an answer calls for, then hands it on.
  Result<Bytes> after(const Key& key, Result<Bytes> bytes) {
    const std::size_t last = m_ladder.rungs.size() - 1;
    const bool full = key.width == m_image.width && key.height == m_image.height;
    if (bytes && full && last > 1 && key.step == m_ladder.rungs[last] && bytes->size() <= m_limit)
      for (std::size_t k = 1; k < last; ++k) start(m_ladder.rungs[k]);
    return bytes;
  }

  // Encodes the step at full size on a thread of its own, unless it is already under way or
  // the thread cannot start (the search then encodes it when it asks).
  void start(const FitStep& step) {
    const Key key{step, m_image.width, m_image.height};
    std::lock_guard lock(m_mutex);
    if (std::any_of(m_ahead.begin(), m_ahead.end(), [&](const auto& a) { return a->key == key; })) return;
    try {
      auto ahead = std::make_unique<Ahead>();
      ahead->key = key;
      Ahead* at = ahead.get();
      m_ahead.push_back(std::move(ahead));
      try {
        at->thread = std::jthread([this, at] {
          try {
            at->bytes = encode_step(m_image, at->key.step, 1.0f, m_format, m_compression, m_scale);
          } catch (const std::exception&) {
            at->bytes = fail("the picture could not be encoded");
          }
        });
      } catch (const std::system_error&) {
        m_ahead.pop_back();
      }
    } catch (const std::bad_alloc&) {
    }
  }

  // Estimates the first rung's size beside its encoding and starts what comes after it when
  // the estimate is clearly over the limit.
  std::jthread start_scout() {
    try {
      return std::jthread([this] {
        try {
          const auto estimate = estimate_size(m_image, m_ladder.rungs[0], m_format, m_compression, m_scale);
          if (!estimate || static_cast<double>(*estimate) < kClearlyOver * static_cast<double>(m_limit)) return;
          const std::size_t last = m_ladder.rungs.size() - 1;
          if (m_ladder.rungs[last].form == FitStep::Form::Quality) {
            for (std::size_t k = 1; k <= last; ++k) start(m_ladder.rungs[k]);
            return;
          }
          start(m_ladder.rungs[last]);
          if (reducible()) start(m_ladder.rungs[m_ladder.scaling]);
        } catch (const std::exception&) {
          // Nothing is started; the search encodes each attempt when it asks.
        }
      });
    } catch (const std::system_error&) {
      return {};
    }
  }

  const RgbaImage& m_image;
  const FitLadder& m_ladder;
  settings::SaveFormat m_format;
  settings::Compression m_compression;
  float m_scale;
  std::uint64_t m_limit;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Ahead>> m_ahead;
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
  FitEncoder ahead(image, *ladder, format, compression, scale, *limit);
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
