// A PNG maker for the clipboard writers that counts its runs and notes the width of each picture;
// a gated one holds every run until the test opens the gate (a minute at most, so that a broken
// test does not hang). Fails with `failure` (or throws it) when set. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/clipboard_writer.h"

namespace tr::test {

class CountingPngMaker {
 public:
  explicit CountingPngMaker(bool gated = false) : m_open(!gated) {}
  std::optional<std::string> failure;
  bool throws = false;

  capture::PngMaker fn() {
    return [this](const RgbaImage& image) -> Result<std::vector<std::uint8_t>> {
      {
        std::unique_lock lock(m_mutex);
        ++m_runs;
        m_widths.push_back(image.width);
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
      }
      if (throws) throw std::runtime_error(failure.value_or("thrown"));
      if (failure) return fail(*failure);
      return capture::clipboard_png(image);
    };
  }
  void open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }
  // Waits until `n` runs have begun; false after twenty seconds.
  bool begun(int n) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_runs >= n; });
  }
  int runs() {
    std::lock_guard lock(m_mutex);
    return m_runs;
  }
  std::vector<std::uint32_t> widths() {
    std::lock_guard lock(m_mutex);
    return m_widths;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open;
  int m_runs = 0;
  std::vector<std::uint32_t> m_widths;
};

}  // namespace tr::test
