// The reduced-size search models size as a power of the factor: it guesses from the upper
// bracket (and, once something fits, from both brackets) the factor that lands on 97 % of the
// limit, and stops when the brackets are within 4 % of each other, at the 200-pixel floor, or
// after 8 rounds. Bytes that lose are released at once.
#include "capture/imaging/fit_search.h"

#include <algorithm>
#include <cmath>

namespace tr::capture {

namespace {

constexpr double kTargetShare = 0.97;
constexpr double kCloseEnough = 1.04;
constexpr int kRounds = 8;

struct Fitting {
  float factor;
  std::uint64_t size;
  std::vector<std::uint8_t> bytes;
};

// The factor to try next, or nothing to stop.
std::optional<double> next_guess(int round, double target, float floor, float s_hi,
                                 std::uint64_t z_hi, const std::optional<Fitting>& fit) {
  const double hi = s_hi;
  if (!fit) {
    if (round == kRounds) {
      if (floor < s_hi) return static_cast<double>(floor);
      return std::nullopt;
    }
    const double guess = hi * std::sqrt(target / static_cast<double>(std::max<std::uint64_t>(z_hi, 1)));
    return std::clamp(guess, hi / 3.0, 0.95 * hi);
  }
  const double lo = fit->factor;
  const double k = std::log(static_cast<double>(std::max<std::uint64_t>(z_hi, 1)) /
                            static_cast<double>(std::max<std::uint64_t>(fit->size, 1))) /
                   std::log(hi / lo);
  const double e = std::isfinite(k) && k > 0.2 ? 1.0 / k : 0.5;
  const double guess =
      lo * std::pow(target / static_cast<double>(std::max<std::uint64_t>(fit->size, 1)), e);
  return std::clamp(guess, lo + 0.15 * (hi - lo), hi - 0.15 * (hi - lo));
}

}  // namespace

Result<FitSearch> search_fit(const FitLadder& ladder, std::uint32_t width, std::uint32_t height,
                             std::uint64_t limit, const StepEncoder& encode) {
  FitSearch search;
  const auto& rungs = ladder.rungs;
  const std::size_t last = rungs.size() - 1;
  const std::uint32_t short_side = std::min(width, height);

  // Full size: the first rung, then the last, then bisection between them.
  auto first = encode(rungs[0], 1.0f);
  if (!first) return fail(first.error());
  search.smallest = first->size();
  if (first->size() <= limit) {
    search.found = FitFound{rungs[0], 1.0f, std::move(*first)};
    return search;
  }
  const std::uint64_t first_size = first->size();
  first->clear();
  first->shrink_to_fit();

  std::uint64_t last_size = first_size;
  if (last > 0) {
    auto bottom = encode(rungs[last], 1.0f);
    if (!bottom) return fail(bottom.error());
    last_size = bottom->size();
    search.smallest = std::min<std::uint64_t>(search.smallest, last_size);
    if (last_size <= limit) {
      std::size_t lo = 0, hi = last;
      std::vector<std::uint8_t> kept = std::move(*bottom);
      while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        auto attempt = encode(rungs[mid], 1.0f);
        if (!attempt) return fail(attempt.error());
        if (attempt->size() <= limit) {
          hi = mid;
          kept = std::move(*attempt);
        } else {
          lo = mid;
        }
      }
      search.found = FitFound{rungs[hi], 1.0f, std::move(kept)};
      return search;
    }
  }

  if (short_side <= kFitShortestSide) return search;

  // The scaling step at full size: already known for the first or the last rung.
  const FitStep scaling = rungs[ladder.scaling];
  std::uint64_t z_hi = 0;
  if (ladder.scaling == 0) {
    z_hi = first_size;
  } else if (ladder.scaling == last) {
    z_hi = last_size;
  } else {
    auto full = encode(scaling, 1.0f);
    if (!full) return fail(full.error());
    z_hi = full->size();
    search.smallest = std::min<std::uint64_t>(search.smallest, z_hi);
    if (z_hi <= limit) {
      search.found = FitFound{scaling, 1.0f, std::move(*full)};
      return search;
    }
  }

  const double target = kTargetShare * static_cast<double>(limit);
  const float floor = static_cast<float>(kFitShortestSide) / static_cast<float>(short_side);
  float s_hi = 1.0f;
  std::optional<Fitting> fit;
  bool floor_tried = false;
  for (int round = 1; round <= kRounds; ++round) {
    const auto guess = next_guess(round, target, floor, s_hi, z_hi, fit);
    if (!guess) break;
    const float factor = std::max(static_cast<float>(*guess), floor);
    if (factor >= s_hi) break;
    if (fit && fit->factor >= factor) break;
    const bool at_floor = floor >= factor;
    if (at_floor && floor_tried) break;

    auto attempt = encode(scaling, factor);
    if (!attempt) return fail(attempt.error());
    const std::uint64_t size = attempt->size();
    search.smallest = std::min(search.smallest, size);
    if (size > limit) {
      if (at_floor) break;
      if (fit && static_cast<double>(factor) / fit->factor <= kCloseEnough) break;
      s_hi = factor;
      z_hi = size;
    } else {
      fit = Fitting{factor, size, std::move(*attempt)};
      if (static_cast<double>(s_hi) / factor <= kCloseEnough) break;
    }
    floor_tried = floor_tried || at_floor;
  }
  if (fit) search.found = FitFound{scaling, fit->factor, std::move(fit->bytes)};
  return search;
}

}  // namespace tr::capture
