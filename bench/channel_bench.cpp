// The command channel in the real engine: a 3840x2160 RGBA body (33 MB) from a page to a
// handler and back as bytes, beside memcpy of the same bytes (the physical floor); and the
// time from creating a window to its page's first script. Run: scripts/with-xvfb build/channel_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/args.h"
#include "shell/shell.h"

namespace {

using namespace tr::shell;
using Clock = std::chrono::steady_clock;

// A one-shot signal from the main thread to the benchmark thread.
class Signal {
 public:
  // The flag is set under the mutex, so a raise that comes before the wait is kept and the later
  // wait returns at once. Two raises with no wait between them count as one.
  void raise() {
    std::lock_guard lock(m_mutex);
    m_raised = true;
    m_cv.notify_all();
  }
  // Returns false when the limit passes without a raise. The flag is cleared on the way out, so
  // each wait uses up the raise it saw and the same signal serves the next iteration.
  bool wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(m_mutex);
    bool ok = m_cv.wait_for(lock, limit, [this] { return m_raised; });
    m_raised = false;
    return ok;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_raised = false;
};

// Borrowed from `made` in main, and set before the runner thread that reads it starts.
App* g_app = nullptr;
Signal g_ready, g_done, g_first;

void BM_MemcpyFrame4K(benchmark::State& state) {
  const std::size_t size = 3840u * 2160u * 4u;
  std::vector<std::uint8_t> from(size, 7), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    // Both directions travel in the round trip.
    std::memcpy(from.data(), to.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

// The clock runs from the event sent to the page until the bench_done handler raises g_done on the
// main thread, so both messages around the body are timed too.
void BM_ChannelRoundTrip(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  for (auto _ : state) {
    const auto start = Clock::now();
    g_app->emit_to("overlay", "bench:go", {{"width", width}, {"height", height}});
    if (!g_done.wait()) {
      state.SkipWithError("the page did not answer");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  // The cast comes first so that the product is 64-bit: one 3840x2160 round trip is 66,355,200
  // bytes, and 33 of them already pass the range of a 32-bit int.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4 * 2);
}

void BM_WindowToFirstScript(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    g_app->post_main([] {
      WindowSettings s;
      s.label = "first";
      s.url = "bench.html?role=first";
      s.width = 320;
      s.height = 240;
      (void)g_app->create_window(s);
    });
    if (!g_first.wait()) {
      state.SkipWithError("the page never ran");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // The window is destroyed and waited for after the time is taken, so closing it isn't measured
    // and the label "first" can be used again by the next iteration.
    Signal gone;
    g_app->post_main([&gone] {
      if (auto* w = g_app->window("first")) w->destroy();
      gone.raise();
    });
    gone.wait();
  }
}

BENCHMARK(BM_MemcpyFrame4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelRoundTrip)->Args({1920, 1080})->Args({3840, 2160})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowToFirstScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CommandTable table;
  table.add("bench_ready", Runs::Main, [](App&, Invoke&) -> tr::Result<Answer> {
    g_ready.raise();
    return Answer::null();
  });
  // The request's own buffer, cut to the length of the pixels, is moved into the answer.
  table.add("bench_echo", Runs::Async, [](App&, Invoke& in) -> tr::Result<Answer> {
    auto body = read_rgba_body(in);
    if (!body) return tr::fail(body.error());
    in.bytes.resize(body->pixels.size());
    return Answer::raw(std::move(in.bytes));
  });
  table.add("bench_done", Runs::Main, [](App&, Invoke&) -> tr::Result<Answer> {
    g_done.raise();
    return Answer::null();
  });
  table.add("bench_first_script", Runs::Main, [](App&, Invoke&) -> tr::Result<Answer> {
    g_first.raise();
    return Answer::null();
  });
  table.freeze();

  ShellConfig config;
  config.pages = &tr::config::page_table();
  config.content_security_policy = tr::config::content_security_policy(tr::config::page_table());
  WindowSettings bench;
  bench.label = "overlay";  // a label the event grant allows
  bench.url = "bench.html";
  bench.width = 320;
  bench.height = 240;
  config.start_windows = {bench};
  // Only a pointer is handed over, so the table must outlive the app; it is declared before `made`
  // and therefore destroyed after it.
  config.commands = &table;
  auto made = create_app(std::move(config));
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  g_app = made->get();
  // The benchmarks block on signals raised by main-thread handlers, so they need a thread of their
  // own while run() holds the main one. If the page isn't ready within 60 s they are skipped, but
  // exit is still called so that run() can return.
  std::thread runner([] {
    if (g_ready.wait(std::chrono::seconds(60))) benchmark::RunSpecifiedBenchmarks();
    g_app->exit(0);
  });
  const int code = g_app->run();
  runner.join();
  benchmark::Shutdown();
  return code;
}
