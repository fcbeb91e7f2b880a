// Copying a capture to the clipboard of a real X server: how long a copy keeps its caller, beside
// the same copy with its PNG made before the claim (the plain way: encode, then offer the bytes);
// and how long until another program (xclip) has read the whole PNG, either way. Pictures: a
// text-heavy user interface at 1920x1080 and 3840x2160.
// Run: scripts/with-xvfb build/clipboard_bench (add --benchmark_filter=... to narrow it).
// Counters: png_MB is the size of the PNG; rss_MB the process's resident memory after the runs,
// with the last copy still on the clipboard (picture and PNG).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "capture/clipboard_writer.h"
#include "config/asset_table.h"
#include "platform/clipboard.h"
#include "shell/command_table.h"
#include "shell/shell.h"
#include "support/child_process.h"
#include "support/save_fixtures.h"

namespace {

using tr::RgbaImage;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

tr::shell::App* g_app = nullptr;

std::shared_ptr<const RgbaImage> picture(std::uint32_t w, std::uint32_t h) {
  return std::make_shared<const RgbaImage>(tr::test::ui_picture(w, h));
}

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// Made-PNG notices, so that a run can wait for the background before the next copy.
class Made {
 public:
  tr::capture::PngMaker maker() {
    return [this](const RgbaImage& image) {
      auto png = tr::capture::clipboard_png(image);
      {
        std::lock_guard lock(m_mutex);
        ++m_count;
        if (png) m_size = png->size();
      }
      m_changed.notify_all();
      return png;
    };
  }
  void wait_for(int count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_count >= count; });
  }
  std::size_t size() {
    std::lock_guard lock(m_mutex);
    return m_size;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_count = 0;
  std::size_t m_size = 0;
};

// The system clipboard as the program's own handle uses it: the background is the blocking pool.
class SystemClipboard : public tr::capture::ClipboardHandle {
 public:
  tr::platform::ClipboardStatus set_image(std::shared_ptr<const RgbaImage> image,
                                          tr::platform::PngRequest png) override {
    return tr::platform::set_clipboard_image(*g_app, std::move(image), std::move(png));
  }
  tr::platform::ClipboardStatus set_text(const std::string& text) override {
    return tr::platform::set_clipboard_text(*g_app, text);
  }
  bool in_background(std::function<void()> work) override { return g_app->blocking().submit(std::move(work)); }
};

tr::Status copy(const std::shared_ptr<const RgbaImage>& image, Made& made) {
  static tr::Guarded<tr::capture::ClipboardSlot> lock;
  return tr::capture::write_image(lock, nullptr, [] { return std::make_shared<SystemClipboard>(); }, image,
                                  made.maker());
}

// The plain way: the PNG first, then the claim with its bytes.
bool copy_png_first(const std::shared_ptr<const RgbaImage>& image, std::size_t& size) {
  auto png = tr::capture::clipboard_png(*image);
  if (!png) return false;
  size = png->size();
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
  return tr::platform::set_clipboard_image(*g_app, image, [bytes] { return bytes; }).has_value();
}

bool paste_png() {
  return tr::test::run_tool({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}) == 0;
}

void counters(benchmark::State& state, std::size_t png_size) {
  state.counters["png_MB"] = static_cast<double>(png_size) / 1e6;
  state.counters["rss_MB"] = rss_mb();
}

// The copy alone; before the next one the background has made the PNG (not timed).
void BM_CopyReturns(benchmark::State& state) {
  const auto image = picture(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  Made made;
  int copies = 0;
  for (auto _ : state) {
    if (!copy(image, made)) state.SkipWithError("the copy failed");
    ++copies;
    state.PauseTiming();
    made.wait_for(copies);
    state.ResumeTiming();
  }
  counters(state, made.size());
}

void BM_CopyWithPngFirst(benchmark::State& state) {
  const auto image = picture(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state)
    if (!copy_png_first(image, size)) state.SkipWithError("the copy failed");
  counters(state, size);
}

// From the copy until another program has read the whole PNG.
void BM_CopyThenPaste(benchmark::State& state) {
  const auto image = picture(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  Made made;
  for (auto _ : state)
    if (!copy(image, made) || !paste_png()) state.SkipWithError("the copy or the paste failed");
  counters(state, made.size());
}

void BM_CopyWithPngFirstThenPaste(benchmark::State& state) {
  const auto image = picture(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state)
    if (!copy_png_first(image, size) || !paste_png()) state.SkipWithError("the copy or the paste failed");
  counters(state, size);
}

// The copy is short beside the untimed wait for its PNG: a fixed number of runs.
BENCHMARK(BM_CopyReturns)->Args({1920, 1080})->Args({3840, 2160})->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithPngFirst)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyThenPaste)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithPngFirstThenPaste)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const tr::config::AssetTable no_pages;
  tr::shell::CommandTable table;
  table.freeze();
  tr::shell::ShellConfig config;
  config.pages = &no_pages;
  config.commands = &table;
  auto made = tr::shell::create_app(std::move(config));
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  g_app = made->get();
  g_app->set_run_event_handler([](tr::shell::RunEvent& event) {
    if (event.kind == tr::shell::RunEvent::Kind::ExitRequested && !event.code) event.refused = true;
  });
  std::thread runner([] {
    benchmark::RunSpecifiedBenchmarks();
    g_app->exit(0);
  });
  const int code = g_app->run();
  runner.join();
  benchmark::Shutdown();
  return code;
}
