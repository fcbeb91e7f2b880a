// Separable: for each new row the old rows it covers are summed, weighted, into one row of
// floats (a straight pass the compiler vectorises), and that row is then reduced across. Each
// new row stands alone, so a large picture's rows are shared out over a few threads, each with
// its own row of floats; the pixels are the same however they are shared.
#include "capture/imaging/area_average.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tr::capture {

namespace {

// For each new pixel along one axis: the old pixels it covers and the share of each.
struct Coverage {
  std::vector<std::uint32_t> first, count, offset;
  std::vector<float> weights;
};

Coverage coverage(std::uint32_t from, std::uint32_t to) {
  Coverage c;
  const double ratio = static_cast<double>(from) / to;
  for (std::uint32_t out = 0; out < to; ++out) {
    const double start = out * ratio;
    const double end = std::min<double>((out + 1) * ratio, from);
    auto first = static_cast<std::uint32_t>(std::floor(start));
    auto last = static_cast<std::uint32_t>(std::ceil(end));  // one past
    first = std::min(first, from - 1);
    last = std::clamp(last, first + 1, from);
    c.first.push_back(first);
    c.count.push_back(last - first);
    c.offset.push_back(static_cast<std::uint32_t>(c.weights.size()));
    double total = 0;
    const std::size_t at = c.weights.size();
    for (std::uint32_t i = first; i < last; ++i) {
      const double covered = std::min<double>(i + 1, end) - std::max<double>(i, start);
      const double w = std::max(covered, 0.0);
      c.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0) {
      c.weights[at] = 1.0f;
      total = 1.0;
    }
    for (std::size_t k = at; k < c.weights.size(); ++k)
      c.weights[k] = static_cast<float>(c.weights[k] / total);
  }
  return c;
}

// New rows [first, end) of `out` from the old rows they cover; `line` holds one old row of
// floats.
void reduce_rows(const RgbaImage& image, const Coverage& rows, const Coverage& cols, RgbaImage& out,
                 std::uint32_t first, std::uint32_t end, std::vector<float>& line) {
  const std::size_t src_w = image.width;
  for (std::uint32_t y = first; y < end; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
      const float w = rows.weights[rows.offset[y] + k];
      const std::uint8_t* src = image.pixels.data() + (rows.first[y] + k) * src_w * 4u;
      float* dst = line.data();
      for (std::size_t i = 0; i < src_w * 4u; ++i) dst[i] += w * static_cast<float>(src[i]);
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.width * 4u;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const float* p = line.data() + static_cast<std::size_t>(cols.first[x]) * 4u;
      for (std::uint32_t k = 0; k < cols.count[x]; ++k, p += 4) {
        const float w = cols.weights[cols.offset[x] + k];
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c)
        dst[x * 4u + static_cast<std::uint32_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
    }
  }
}

// Old bytes read per share of the work, at least: smaller pictures stay on the calling thread.
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;
constexpr unsigned kMostThreads = 8;
constexpr std::uint32_t kRowsPerTask = 16;

}  // namespace

RgbaImage reduce_area_average(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  out.width = std::max<std::uint32_t>(width, 1);
  out.height = std::max<std::uint32_t>(height, 1);
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4u, 0);
  const std::size_t src_w = image.width;
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != src_w * image.height * 4u)
    return out;

  const Coverage rows = coverage(image.height, out.height);
  const Coverage cols = coverage(image.width, out.width);
  // Every old row is read about once, whatever the new height: the work is the old picture.
  const std::uint32_t tasks = (out.height + kRowsPerTask - 1) / kRowsPerTask;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(
      {image.pixels.size() / kBytesPerThread, hardware, kMostThreads, tasks}));
  std::vector<std::vector<float>> lines(std::max(threads, 1u), std::vector<float>(src_w * 4u));
  if (threads < 2) {
    reduce_rows(image, rows, cols, out, 0, out.height, lines[0]);
    return out;
  }
  // Each thread takes the next few new rows as it becomes free; a thread that cannot start
  // leaves its share to the others.
  std::atomic<std::uint32_t> next{0};
  auto work = [&](std::vector<float>& line) {
    for (std::uint32_t t; (t = next.fetch_add(1)) < tasks;)
      reduce_rows(image, rows, cols, out, t * kRowsPerTask, std::min(out.height, (t + 1) * kRowsPerTask), line);
  };
  {
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(threads - 1);
      for (unsigned k = 1; k < threads; ++k) helpers.emplace_back(work, std::ref(lines[k]));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work(lines[0]);
  }  // joins
  return out;
}

}  // namespace tr::capture
