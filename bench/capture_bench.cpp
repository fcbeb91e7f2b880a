// Freezing a display: the grab of a whole 1920x1080 and a whole 3840x2160 display, each beside
// memcpy of the same bytes (the floor: the picture has to cross memory at least once) and
// beside ImageMagick's `import -window root` of the same screen (a peer program, started per
// run, which also pays for its own start). Also the PNG encoding a copy to the clipboard pays,
// beside libpng at zlib's default level.
//
// Run: build/capture_bench. It starts a private Xvfb of each size itself (Xvfb and ImageMagick
// must be installed), so it needs no X server of its own and also runs under scripts/with-xvfb.
// Counters: capture_ms is the server's part of a grab (the figure the capture logs).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/display_grab.h"
#include "capture/imaging/png_encode.h"
#include "platform/screen.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A private Xvfb of one size; its display number comes back through a pipe (-displayfd).
class Xvfb {
 public:
  Xvfb(std::uint32_t width, std::uint32_t height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char number[32] = {};
    std::size_t got = 0;
    while (m_pid > 0 && got < sizeof number - 1) {
      const ssize_t n = read(fds[0], number + got, 1);
      if (n <= 0 || number[got] == '\n') break;
      ++got;
    }
    close(fds[0]);
    number[got] = 0;
    if (got > 0) m_name = std::string(":") + number;
  }
  ~Xvfb() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& name() const { return m_name; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

struct Size {
  std::uint32_t width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};
std::map<int, std::unique_ptr<Xvfb>> g_servers;  // by index into kSizes

bool use_server(benchmark::State& state) {
  const auto& server = g_servers[static_cast<int>(state.range(0))];
  if (!server || server->name().empty()) {
    state.SkipWithError("Xvfb did not start");
    return false;
  }
  setenv("DISPLAY", server->name().c_str(), 1);
  return true;
}

void label(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.width * s.height * 4);
}

// What a capture does: find the display and grab it (server call, conversion to RGBA).
void BM_FreezeDisplay(benchmark::State& state) {
  if (!use_server(state)) return;
  if (!tr::platform::prepare_screen_grabs()) {
    state.SkipWithError("the screen could not be grabbed");
    return;
  }
  std::uint64_t capture_ms = 0;
  for (auto _ : state) {
    auto grab = tr::capture::monitor_under_pointer(std::nullopt);
    if (!grab) {
      state.SkipWithError(tr::capture::capture_error_message(grab.error()).c_str());
      return;
    }
    capture_ms += grab->capture_ms;
    benchmark::DoNotOptimize(grab->image.pixels.data());
  }
  state.counters["capture_ms"] = benchmark::Counter(static_cast<double>(capture_ms), benchmark::Counter::kAvgIterations);
  label(state);
}

// The floor: the picture's bytes copied once.
void BM_MemcpySameBytes(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  std::vector<std::uint8_t> from(static_cast<std::size_t>(s.width) * s.height * 4u, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  label(state);
}

// The peer: ImageMagick grabbing the same screen into raw RGBA (no encoding), one run per process.
void BM_ImportWindowRoot(benchmark::State& state) {
  if (!use_server(state)) return;
  std::vector<std::string> argv = {"import", "-window", "root", "-depth", "8", "rgba:/dev/null"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto _ : state) {
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, args.data(), environ) != 0) {
      state.SkipWithError("ImageMagick's import could not start");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ImageMagick's import failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  label(state);
}

// A screen-like picture: flat panels, a gradient and small noisy patches, like text.
tr::RgbaImage screen_like(const Size& s) {
  tr::RgbaImage image;
  image.width = s.width;
  image.height = s.height;
  image.pixels.resize(static_cast<std::size_t>(s.width) * s.height * 4u);
  std::uint32_t noise = 1;
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t x = 0; x < s.width; ++x) {
      auto* p = image.pixels.data() + (static_cast<std::size_t>(y) * s.width + x) * 4u;
      noise = noise * 1664525u + 1013904223u;
      const bool text = (y / 16) % 3 == 1 && (x / 8) % 5 != 0 && x < s.width / 2;
      const auto v = static_cast<std::uint8_t>(text ? (noise >> 24) : (y < 40 ? 230 : 250));
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(x > s.width / 2 ? (y * 255 / s.height) : v);
      p[2] = v;
      p[3] = 255;
    }
  return image;
}

void encode(benchmark::State& state, tr::capture::PngCompression compression) {
  const auto image = screen_like(kSizes[state.range(0)]);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = tr::capture::encode_png(image, compression);
    if (!png) {
      state.SkipWithError(png.error().c_str());
      return;
    }
    bytes = png->size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  label(state);
}
// What a copy to the clipboard encodes, beside libpng at zlib's default level.
void BM_EncodePngForClipboard(benchmark::State& state) { encode(state, tr::capture::PngCompression::Fastest); }
void BM_EncodePngZlibDefault(benchmark::State& state) { encode(state, tr::capture::PngCompression::Level6); }

BENCHMARK(BM_FreezeDisplay)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySameBytes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWindowRoot)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_EncodePngForClipboard)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngZlibDefault)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 0; i < 2; ++i) g_servers[i] = std::make_unique<Xvfb>(kSizes[i].width, kSizes[i].height);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_servers.clear();
  return 0;
}
