// Freezing a display: the grab of a whole 1920x1080 and a whole 3840x2160 display into a frame,
// each beside a bare MIT-SHM grab of the same screen into a warm segment (the floor: the
// server's own copy, nothing done with it), memcpy of the same bytes, and ImageMagick's
// `import -window root` of the same screen (a peer program, started per run, which also pays
// for its own start). Before the table it prints, for each size, the freeze and the bare grab
// measured in turns, their ratio, and the process's peak resident memory. Also: a frame turned
// into RGBA (what a copy of the whole display converts), and the PNG encoding a copy to the
// clipboard pays, beside libpng at zlib's default level.
//
// Run: build/capture_bench. It starts a private Xvfb of each size itself (Xvfb and ImageMagick
// must be installed), so it needs no X server of its own and also runs under scripts/with-xvfb.
// Counters: capture_ms is the server's part of a grab (the figure the capture logs).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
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

// A bare MIT-SHM grab of the whole screen: one segment made and attached up front (and warmed
// by a first grab), then only the server's GetImage into it.
class BareShmGrab {
 public:
  BareShmGrab(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const int id = shmget(IPC_PRIVATE, std::size_t{width} * height * 4, IPC_CREAT | 0600);
    if (id < 0) return;
    m_memory = shmat(id, nullptr, 0);
    m_segment = xcb_generate_id(m_connection);
    xcb_generic_error_t* error =
        xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, m_segment,
                                                               static_cast<std::uint32_t>(id), 0));
    shmctl(id, IPC_RMID, nullptr);
    if (error || m_memory == reinterpret_cast<void*>(-1)) {
      std::free(error);
      return;
    }
    m_ready = grab();
  }
  ~BareShmGrab() {
    if (m_ready) xcb_shm_detach(m_connection, m_segment);
    if (m_memory && m_memory != reinterpret_cast<void*>(-1)) shmdt(m_memory);
    xcb_disconnect(m_connection);
  }
  BareShmGrab(const BareShmGrab&) = delete;
  BareShmGrab& operator=(const BareShmGrab&) = delete;
  bool ready() const { return m_ready; }
  bool grab() {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_shm_get_image_reply(
        m_connection,
        xcb_shm_get_image(m_connection, m_root, 0, 0, static_cast<std::uint16_t>(m_width),
                          static_cast<std::uint16_t>(m_height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
        &error);
    const bool ok = reply && !error;
    std::free(reply);
    std::free(error);
    return ok;
  }

 private:
  std::uint32_t m_width, m_height;
  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_root = 0;
  xcb_shm_seg_t m_segment = 0;
  void* m_memory = nullptr;
  bool m_ready = false;
};

// The displays of the server in use, and the first of them.
std::optional<tr::platform::DisplayInfo> first_display() {
  auto displays = tr::platform::list_displays();
  if (!displays || displays->empty()) return std::nullopt;
  return displays->front();
}

// Freezing one display: the grab of the display into a frame (what the capture keeps and shows).
void BM_FreezeOneDisplay(benchmark::State& state) {
  if (!use_server(state)) return;
  const auto display = first_display();
  if (!display || !tr::platform::prepare_screen_grabs()) {
    state.SkipWithError("the screen could not be grabbed");
    return;
  }
  for (auto _ : state) {
    auto grab = tr::capture::grab_display(*display);
    if (!grab) {
      state.SkipWithError(tr::capture::capture_error_message(grab.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(grab->image.data());
  }
  label(state);
}

// The floor of a freeze: the server's copy into a warm shared segment, nothing more.
void BM_BareShmGrab(benchmark::State& state) {
  if (!use_server(state)) return;
  const Size s = kSizes[state.range(0)];
  BareShmGrab bare(s.width, s.height);
  if (!bare.ready()) {
    state.SkipWithError("no MIT-SHM grab on this server");
    return;
  }
  for (auto _ : state)
    if (!bare.grab()) {
      state.SkipWithError("the bare grab failed");
      return;
    }
  label(state);
}

// What a capture does: find the display under the pointer and grab it.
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
    benchmark::DoNotOptimize(grab->image.data());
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

// What a copy of the whole display converts: the frame into RGBA.
void BM_FrameToRgba(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  tr::ScreenFrame frame = tr::ScreenFrame::allocate(s.width, s.height);
  std::fill_n(frame.data(), frame.stride() * s.height, std::uint8_t{0x5A});
  for (auto _ : state) {
    auto rgba = tr::frame_to_rgba(frame);
    benchmark::DoNotOptimize(rgba.pixels.data());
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

BENCHMARK(BM_FreezeOneDisplay)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareShmGrab)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreezeDisplay)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameToRgba)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameBytes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWindowRoot)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_EncodePngForClipboard)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngZlibDefault)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // reported in KiB
}

// The freeze and the bare grab of each size taken in turns, so that both see the same machine;
// the medians, their ratio, and the peak resident memory so far.
void print_freeze_beside_bare_grab() {
  constexpr int kRounds = 200;
  for (int i = 0; i < 2; ++i) {
    const Size s = kSizes[i];
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    if (!g_servers[i] || g_servers[i]->name().empty()) {
      std::printf("freeze one display %s: Xvfb did not start\n", size.c_str());
      continue;
    }
    setenv("DISPLAY", g_servers[i]->name().c_str(), 1);
    const auto display = first_display();
    BareShmGrab bare(s.width, s.height);
    if (!display || !bare.ready() || !tr::platform::prepare_screen_grabs()) {
      std::printf("freeze one display %s: the screen could not be grabbed\n", size.c_str());
      continue;
    }
    std::vector<double> freeze, floor;
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      {
        auto grab = tr::capture::grab_display(*display);
        if (!grab) return;
        benchmark::DoNotOptimize(grab->image.data());
        freeze.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }  // the frame goes back, as when a capture ends
      start = Clock::now();
      if (!bare.grab()) return;
      floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double a = median_ms(freeze), b = median_ms(floor);
    std::printf("%-11s freeze one display %7.3f ms   bare MIT-SHM grab %7.3f ms   ratio %.2f   "
                "peak RSS %.1f MiB\n",
                size.c_str(), a, b, b > 0 ? a / b : 0.0, peak_rss_mib());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 0; i < 2; ++i) g_servers[i] = std::make_unique<Xvfb>(kSizes[i].width, kSizes[i].height);
  print_freeze_beside_bare_grab();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("peak RSS %.1f MiB\n", peak_rss_mib());
  benchmark::Shutdown();
  g_servers.clear();
  return 0;
}
