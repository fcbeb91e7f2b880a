#include "capture/snap.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tr::capture {

namespace {

constexpr std::uint32_t kBandBefore = 8;    // rows or columns before the point in a band
constexpr std::uint32_t kBandAfter = 8;     // the point's own and 7 after it
constexpr std::size_t kMostCandidates = 8;  // per direction
constexpr std::uint32_t kSmallestSide = 14;
constexpr std::uint64_t kAreaPercent = 85;
constexpr float kRunShare = 0.82f;

bool covered(std::uint32_t count, std::uint32_t first, std::uint32_t end) {
  return count >= 3 * (end - first) / 4;
}

bool run_holds(std::uint32_t count, std::uint32_t first, std::uint32_t end) {
  return static_cast<float>(count) >= kRunShare * static_cast<float>(end - first);
}

// Whether row r has a vertical edge within one column of column c (columns inside the map).
std::uint8_t column_hit(const EdgeMaps& maps, std::uint32_t c, std::uint32_t r) {
  const std::uint32_t from = c > 0 ? c - 1 : 0;
  const std::uint32_t to = std::min(c + 1, maps.width - 1);  // included
  std::uint8_t any = 0;
  for (std::uint32_t x = from; x <= to; ++x) any |= maps.vertical(x, r);
  return any;
}

// Whether column c has a horizontal edge within one row of row r (rows inside the map).
std::uint8_t row_hit(const EdgeMaps& maps, std::uint32_t r, std::uint32_t c) {
  const std::uint32_t from = r > 0 ? r - 1 : 0;
  const std::uint32_t to = std::min(r + 1, maps.height - 1);  // included
  std::uint8_t any = 0;
  for (std::uint32_t y = from; y <= to; ++y) any |= maps.horizontal(c, y);
  return any;
}

// The side tests of the search, counted once per candidate line: the hits of a line from the
// start of the span to each point along it, so that a test over any stretch of the span costs
// two reads and counts exactly what snap_column_run and snap_row_run count. Built when a line
// is first tested.
class SideCounts {
 public:
  using Hit = std::uint8_t (*)(const EdgeMaps&, std::uint32_t line, std::uint32_t at);
  SideCounts(const EdgeMaps& maps, Hit hit, std::uint32_t first, std::uint32_t end)
      : m_maps(maps), m_hit(hit), m_first(first), m_end(end) {}

  // The side test of the line over [from, to), a stretch of the span.
  bool holds(std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    const std::vector<std::uint32_t>& sums = sums_of(line);
    return run_holds(sums[to - m_first] - sums[from - m_first], from, to);
  }

 private:
  const std::vector<std::uint32_t>& sums_of(std::uint32_t line) {
    for (const auto& [known, sums] : m_lines)
      if (known == line) return sums;
    std::vector<std::uint32_t> sums(m_end - m_first + 1, 0);
    for (std::uint32_t at = m_first; at < m_end; ++at)
      sums[at - m_first + 1] = sums[at - m_first] + m_hit(m_maps, line, at);
    m_lines.emplace_back(line, std::move(sums));
    return m_lines.back().second;
  }

  const EdgeMaps& m_maps;
  Hit m_hit;
  std::uint32_t m_first, m_end;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> m_lines;
};

struct Band {
  std::uint32_t first = 0, end = 0;
};

Band band_around(std::uint32_t at, std::uint32_t size) {
  return {at >= kBandBefore ? at - kBandBefore : 0,
          size - at > kBandAfter ? at + kBandAfter : size};
}

// Walks `at` by `step` while `inside` holds and keeps those `holds` accepts, at most 8.
template <class Inside, class Holds>
std::vector<std::uint32_t> candidates(std::uint32_t at, int step, Inside inside, Holds holds) {
  std::vector<std::uint32_t> out;
  for (std::int64_t i = at; inside(i) && out.size() < kMostCandidates; i += step)
    if (holds(static_cast<std::uint32_t>(i))) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

}  // namespace

bool snap_column_covered(const EdgeMaps& maps, std::uint32_t column, std::uint32_t first_row,
                         std::uint32_t end_row) {
  std::uint32_t count = 0;
  for (std::uint32_t r = first_row; r < end_row; ++r) count += maps.vertical(column, r);
  return covered(count, first_row, end_row);
}

bool snap_row_covered(const EdgeMaps& maps, std::uint32_t row, std::uint32_t first_column,
                      std::uint32_t end_column) {
  std::uint32_t count = 0;
  for (std::uint32_t c = first_column; c < end_column; ++c) count += maps.horizontal(c, row);
  return covered(count, first_column, end_column);
}

bool snap_column_run(const EdgeMaps& maps, std::uint32_t column, std::uint32_t first_row,
                     std::uint32_t end_row) {
  std::uint32_t count = 0;
  for (std::uint32_t r = first_row; r < end_row; ++r) count += column_hit(maps, column, r);
  return run_holds(count, first_row, end_row);
}

bool snap_row_run(const EdgeMaps& maps, std::uint32_t row, std::uint32_t first_column,
                  std::uint32_t end_column) {
  std::uint32_t count = 0;
  for (std::uint32_t c = first_column; c < end_column; ++c) count += row_hit(maps, row, c);
  return run_holds(count, first_column, end_column);
}

std::optional<shell::Region> find_snap_rect(const EdgeMaps& maps, std::uint32_t x,
                                            std::uint32_t y) {
  if (x >= maps.width || y >= maps.height) return std::nullopt;
  const Band rows = band_around(y, maps.height);
  const Band columns = band_around(x, maps.width);
  auto column_holds = [&](std::uint32_t c) {
    return snap_column_covered(maps, c, rows.first, rows.end);
  };
  auto row_holds = [&](std::uint32_t r) {
    return snap_row_covered(maps, r, columns.first, columns.end);
  };
  const std::int64_t width = maps.width, height = maps.height;
  const auto lefts = candidates(x, -1, [](std::int64_t c) { return c >= 1; }, column_holds);
  const auto rights = candidates(x + 1, 1, [&](std::int64_t c) { return c < width; }, column_holds);
  const auto tops = candidates(y, -1, [](std::int64_t r) { return r >= 1; }, row_holds);
  const auto bottoms = candidates(y + 1, 1, [&](std::int64_t r) { return r < height; }, row_holds);

  if (lefts.empty() || rights.empty() || tops.empty() || bottoms.empty()) return std::nullopt;

  // Each list runs away from the point, so its last entry is the farthest.
  SideCounts column_runs(maps, column_hit, tops.back(), bottoms.back());
  SideCounts row_runs(maps, row_hit, lefts.back(), rights.back());
  const std::uint64_t area_limit = std::uint64_t{maps.width} * maps.height * kAreaPercent / 100;
  std::optional<shell::Region> best;
  std::uint64_t best_area = 0;
  for (const std::uint32_t left : lefts) {
    for (const std::uint32_t right : rights) {
      if (right - left < kSmallestSide) continue;
      for (const std::uint32_t top : tops) {
        for (const std::uint32_t bottom : bottoms) {
          if (bottom - top < kSmallestSide) continue;
          const std::uint64_t area = std::uint64_t{right - left} * (bottom - top);
          if (area > area_limit || (best && area >= best_area)) continue;
          if (!column_runs.holds(left, top, bottom) || !column_runs.holds(right, top, bottom) ||
              !row_runs.holds(top, left, right) || !row_runs.holds(bottom, left, right))
            continue;
          best = shell::Region{left, top, right - left, bottom - top};
          best_area = area;
        }
      }
    }
  }
  return best;
}

}  // namespace tr::capture
