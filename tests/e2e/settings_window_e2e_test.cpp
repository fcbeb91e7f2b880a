// The settings and welcome windows of the real program under Xvfb, driven as a person would:
// `--settings` handed to the running program opens one "Tessarune Settings" window; keys and
// clicks in its page end up in settings.json and the autostart entry; a first start shows the
// welcome window, whose "Try it now" ends onboarding and shows the capture overlay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

// Xlib last: its macros (None, Status ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Windows come and go while a test walks the tree or reads pixels; such errors only mean "not
// there any more".
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// One connection to the test's X server for the life of a test.
class XClient {
 public:
  XClient() : m_dpy(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_x_error); }
  ~XClient() {
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return m_dpy != nullptr; }

  // Every window with exactly this title.
  std::vector<Window> windows_titled(const std::string& title) {
    std::vector<Window> found;
    collect(DefaultRootWindow(m_dpy), title, found);
    return found;
  }

  std::optional<Window> wait_for_window(const std::string& title, std::chrono::milliseconds limit,
                                        bool mapped = true) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (Window w : windows_titled(title))
        if (!mapped || is_mapped(w)) return w;
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  bool is_mapped(Window w) {
    XWindowAttributes attrs;
    return XGetWindowAttributes(m_dpy, w, &attrs) && attrs.map_state == IsViewable;
  }

  std::pair<int, int> size(Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(m_dpy, w, &attrs);
    return {attrs.width, attrs.height};
  }

  // The window's top-left corner on the screen.
  std::pair<int, int> origin(Window w) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(m_dpy, w, DefaultRootWindow(m_dpy), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // The colour of one pixel of the window, read from the screen.
  std::optional<Rgb> pixel(Window w, int x, int y) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(m_dpy, w, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(m_dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    const auto channel = [p](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<int>(((p >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    Rgb c{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return c;
  }

  bool wait_for_pixel(Window w, int x, int y, Rgb want, std::chrono::milliseconds limit,
                      std::optional<Rgb>* last = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<Rgb> seen;
    while (std::chrono::steady_clock::now() < end) {
      seen = pixel(w, x, y);
      if (seen == want) return true;
      std::this_thread::sleep_for(100ms);
    }
    if (last) *last = seen;
    return false;
  }

 private:
  void collect(Window w, const std::string& title, std::vector<Window>& found) {
    char* name = nullptr;
    if (XFetchName(m_dpy, w, &name) && name) {
      if (title == name) found.push_back(w);
      XFree(name);
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_dpy, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) collect(children[i], title, found);
    if (children) XFree(children);
  }

  Display* m_dpy;
};

// The page's surfaces: the light and the dark background of the settings page.
constexpr Rgb kLightSurface{0xf4, 0xf4, 0xf5};
constexpr Rgb kDarkSurface{0x11, 0x11, 0x13};
// A point of the settings window's main area below every section's first rows.
constexpr int kBlankX = 450, kBlankY = 590;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

void keys(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    run_tool({"xdotool", "key", name});
    std::this_thread::sleep_for(150ms);
  }
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarune-settings-e2e-XXXXXX";
    m_root = ::mkdtemp(pattern);
    fs::create_directories(m_root + "/home");
    fs::create_directories(m_root + "/runtime");
    ::chmod((m_root + "/runtime").c_str(), 0700);
    m_env = {{"HOME", m_root + "/home"},
             {"XDG_RUNTIME_DIR", m_root + "/runtime"},
             {"XDG_DATA_HOME", m_root + "/home/.local/share"},
             {"XDG_CONFIG_HOME", m_root + "/home/.config"},
             {"XDG_CACHE_HOME", m_root + "/home/.cache"},
             {"XDG_CURRENT_DESKTOP", ""}};
    ASSERT_TRUE(m_x.ok()) << "no X display";
  }
  void TearDown() override {
    m_children.clear();
    fs::remove_all(m_root);
  }

  ChildProcess& start(std::vector<std::string> args) {
    args.insert(args.begin(), TESSARUNE_BINARY);
    m_children.push_back(std::make_unique<ChildProcess>(args, m_env, m_root));
    return *m_children.back();
  }

  fs::path data_folder() const { return m_root + "/home/.local/share/com.dravel.tessarune"; }
  fs::path settings_file() const { return data_folder() / "settings.json"; }
  fs::path autostart_entry() const {
    return m_root + "/home/.config/autostart/com.dravel.tessarune.desktop";
  }
  std::string settings_text() const { return read_file(settings_file().string()); }
  bool settings_hold(const std::string& text) const {
    return settings_text().find(text) != std::string::npos;
  }

  // A program that has been through onboarding, running, with its settings window open
  // (handed over by a second start) and its page drawn.
  Window open_settings_window() {
    fs::create_directories(data_folder());
    std::ofstream(settings_file()) << R"({"onboarded": true, "theme": "system"})";
    ChildProcess& first = start({});
    EXPECT_TRUE(m_x.wait_for_window("Tessarune capture", 30s, false)) << first.err();
    ChildProcess& second = start({"--settings"});
    EXPECT_EQ(second.wait(15s), 0) << second.err();
    auto window = m_x.wait_for_window("Tessarune Settings", 30s);
    EXPECT_TRUE(window) << first.err();
    if (!window) return 0;
    std::optional<Rgb> seen;
    EXPECT_TRUE(m_x.wait_for_pixel(*window, kBlankX, kBlankY, kLightSurface, 30s, &seen))
        << "the page never drew its surface; last " << seen.value_or(Rgb{-1, -1, -1});
    run_tool({"xdotool", "windowfocus", "--sync", std::to_string(*window)});
    std::this_thread::sleep_for(300ms);
    return *window;
  }

  void click(Window window, int x, int y) {
    auto [left, top] = m_x.origin(window);
    run_tool({"xdotool", "mousemove", std::to_string(left + x), std::to_string(top + y), "click", "1"});
    std::this_thread::sleep_for(200ms);
  }

  std::string m_root;
  std::map<std::string, std::string> m_env;
  XClient m_x;
  std::vector<std::unique_ptr<ChildProcess>> m_children;
};

TEST_F(SettingsWindowTest, SettingsHandedOverOpensOneFixedWindowAtShortcuts) {
  Window window = open_settings_window();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(m_x.size(window), std::make_pair(820, 620));
  // Another hand-over brings the same window forward; there is never a second one.
  EXPECT_EQ(start({"--settings"}).wait(15s), 0);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(m_x.windows_titled("Tessarune Settings").size(), 1u);
  EXPECT_TRUE(m_x.is_mapped(window));
}

TEST_F(SettingsWindowTest, KeysAndClicksChangeSettingsJsonAndTheTheme) {
  Window window = open_settings_window();
  ASSERT_NE(window, 0u);
  // The rail's Shortcuts tab, down to Output, then past Open, Change…, the format and the
  // compression choices, the size limit and the first switch to "Copy and save at 1x".
  keys({"Tab", "Down"});
  keys(std::vector<std::string>(7, "Tab"));
  keys({"space"});
  EXPECT_TRUE(wait_until([&] { return settings_hold(R"("saveAt1x": true)"); }, 10s)) << settings_text();

  // Back to Shortcuts: its Theme chip moves system -> light -> dark, and the page follows.
  keys({"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab",
        "Up"});
  const int chip_y = 160;
  const int theme_chip_x = 680;
  click(window, theme_chip_x, chip_y);
  EXPECT_TRUE(wait_until([&] { return settings_hold(R"("theme": "light")"); }, 10s)) << settings_text();
  click(window, theme_chip_x, chip_y);
  EXPECT_TRUE(wait_until([&] { return settings_hold(R"("theme": "dark")"); }, 10s)) << settings_text();
  std::optional<Rgb> seen;
  EXPECT_TRUE(m_x.wait_for_pixel(window, kBlankX, kBlankY, kDarkSurface, 10s, &seen))
      << "last " << seen.value_or(Rgb{-1, -1, -1});
}

TEST_F(SettingsWindowTest, TheLaunchAtLoginSwitchWritesAndRemovesTheAutostartEntry) {
  Window window = open_settings_window();
  ASSERT_NE(window, 0u);
  // Up from Shortcuts wraps to About, then General; past the language list, the theme and the
  // toolbar look choices and the capture sound to "Launch at login".
  keys({"Tab", "Up", "Up"});
  keys(std::vector<std::string>(5, "Tab"));
  keys({"space"});
  ASSERT_TRUE(wait_until([&] { return fs::exists(autostart_entry()); }, 10s));
  const std::string entry = read_file(autostart_entry().string());
  EXPECT_NE(entry.find("Exec=\"" + fs::canonical(TESSARUNE_BINARY).string() + "\"\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos) << entry;
  keys({"space"});
  EXPECT_TRUE(wait_until([&] { return !fs::exists(autostart_entry()); }, 10s));
}

TEST_F(SettingsWindowTest, ChangeOpensTheFolderPickerAndStoresTheFolderItTested) {
  const fs::path shots = fs::path(m_root) / "home" / "Shots";
  fs::create_directories(shots);
  std::ofstream(shots / ".tessarune-write-test") << "the user's own file";
  Window window = open_settings_window();
  ASSERT_NE(window, 0u);
  // Output, then past Open to "Change…".
  keys({"Tab", "Down", "Tab", "Tab", "space"});
  auto picker = m_x.wait_for_window("Choose where to save screenshots", 15s);
  ASSERT_TRUE(picker);
  run_tool({"xdotool", "windowfocus", "--sync", std::to_string(*picker)});
  std::this_thread::sleep_for(500ms);
  keys({"ctrl+l"});
  run_tool({"xdotool", "type", "--delay", "20", shots.string() + "/"});
  std::this_thread::sleep_for(500ms);
  keys({"Return"});
  EXPECT_TRUE(wait_until([&] { return settings_hold("\"saveDir\": \"" + shots.string() + "\""); }, 15s))
      << settings_text();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shots)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{".tessarune-write-test"});
  EXPECT_EQ(read_file((shots / ".tessarune-write-test").string()), "the user's own file");
}

TEST_F(SettingsWindowTest, AFirstStartShowsTheWelcomeWindowAndTryItNowShowsTheOverlay) {
  ChildProcess& program = start({});
  auto welcome = m_x.wait_for_window("Welcome to Tessarune", 30s);
  ASSERT_TRUE(welcome) << program.err();
  EXPECT_EQ(m_x.size(*welcome), std::make_pair(560, 560));
  // The page draws its last step: wait for its surface, then focus it.
  std::optional<Rgb> seen;
  ASSERT_TRUE(m_x.wait_for_pixel(*welcome, 540, 10, kLightSurface, 30s, &seen))
      << "last " << seen.value_or(Rgb{-1, -1, -1});
  run_tool({"xdotool", "windowfocus", "--sync", std::to_string(*welcome)});
  std::this_thread::sleep_for(300ms);
  // The login switch (on for a first run), then "Try it now".
  keys({"Tab", "Tab", "space"});
  EXPECT_TRUE(wait_until([&] { return m_x.windows_titled("Welcome to Tessarune").empty(); }, 15s));
  EXPECT_TRUE(m_x.wait_for_window("Tessarune capture", 15s)) << "no overlay shown\n" << program.err();
  EXPECT_TRUE(settings_hold(R"("onboarded": true)")) << settings_text();
  EXPECT_TRUE(fs::exists(autostart_entry())) << "the switch was on and the entry off";
}

}  // namespace
}  // namespace tr::test
