// Recent captures through the tray of the real program, as a person meets them. With a
// StatusNotifier watcher of our own on the session bus, the test reads the tray's menu as a
// desktop does (com.canonical.dbusmenu) while two regions are copied with Ctrl+C: the submenu
// lists both newest first as "HH:MM · W × H", then Keep recent captures (checked) and Clear
// recent captures… (enabled). A click on the newest reopens it in the toast and on the clipboard
// without keeping it a second time; Clear recent captures… asks first, Cancel leaves everything
// and Clear removes the history folder and empties the submenu.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/dbus_menu.h"
#include "support/png_decode.h"

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kToastTitle = "Tessarune";
constexpr const char* kDialogTitle = "Clear recent captures";
// 12 logical pixels in from the display's bottom-right corner, 414 × 132.
const ScreenRect kToast{1920 - 426, 1080 - 144, 414, 132};
// The toast's preview lies in this part of its card.
const ScreenRect kPreview{kToast.x + 12, kToast.y + 20, 120, 100};

// Two areas of plain colours on a grey screen, one per capture, so a preview or a copy shows
// which capture it is.
constexpr std::uint32_t kGrey = 0x808080, kRed = 0xE03020, kBlue = 0x2050E0;
const ScreenRect kFirst{200, 150, 300, 200};
const ScreenRect kSecond{900, 500, 240, 160};

bool inside(const ScreenRect& r, int x, int y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

std::uint32_t two_areas(int x, int y) {
  return inside(kFirst, x, y) ? kRed : inside(kSecond, x, y) ? kBlue : kGrey;
}

bool near(std::uint32_t rgb, std::uint32_t wanted) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((rgb >> shift) & 0xFF), b = static_cast<int>((wanted >> shift) & 0xFF);
    if (a - b > 8 || b - a > 8) return false;
  }
  return true;
}

// With TESSARUNE_E2E_SHOTS set, the screen as it is now goes into that folder as <name>.png.
void screenshot(const std::string& name) {
  if (const char* folder = std::getenv("TESSARUNE_E2E_SHOTS"))
    run_tool({"import", "-window", "root", std::string(folder) + "/" + name + ".png"});
}

// How many pixels of a picture are not that colour.
std::size_t pixels_not(const DecodedPng& png, std::uint32_t colour) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < png.rgba.size(); i += 4)
    if (!near((std::uint32_t{png.rgba[i]} << 16) | (std::uint32_t{png.rgba[i + 1]} << 8) |
                  png.rgba[i + 2],
              colour))
      ++n;
  return n;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The label the submenu gives a capture made at `created_at` (ms since 1970), as the clock of
// this machine reads it.
std::string label_for(std::int64_t created_at, int width, int height) {
  const std::time_t when = static_cast<std::time_t>(created_at / 1000);
  const std::time_t now = std::time(nullptr);
  std::tm local{}, today{};
  ::localtime_r(&when, &local);
  ::localtime_r(&now, &today);
  const bool same_day = local.tm_year == today.tm_year && local.tm_yday == today.tm_yday;
  char time[32];
  std::strftime(time, sizeof time, same_day ? "%H:%M" : "%Y-%m-%d %H:%M", &local);
  return std::string(time) + " \u00b7 " + std::to_string(width) + " \u00d7 " +
         std::to_string(height);
}

class RecentCapturesTest : public CaptureProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    m_env["LANGUAGE"] = "";
    m_env["LC_ALL"] = "C.UTF-8";
    m_env["TMPDIR"] = m_root;  // the toast's drag files go where the test can see them
    m_history = m_root + "/home/.local/share/com.dravel.tessarune/history";
    // The watcher is on the bus first, so the indicator registers with it.
    m_watcher = std::make_unique<Watcher>();
    ASSERT_TRUE(m_watcher->owned()) << "no StatusNotifierWatcher of our own on the session bus";
    ASSERT_TRUE(m_bus.ok());
    m_screen.cover({0, 0, 1920, 1080}, two_areas);
    m_screen.warp_pointer(60, 60);
    start_program();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return m_watcher->item().has_value(); }, 30s))
        << "the indicator never registered:\n" << m_program->err();
    m_item = *m_watcher->item();
    const auto menu_path = m_bus.string_property(m_item.first, m_item.second, "Menu");
    ASSERT_TRUE(menu_path) << m_bus.last_error();
    m_menu_path = *menu_path;
  }

  void TearDown() override {
    CaptureProgramFixture::TearDown();
    m_watcher.reset();
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_tool(args), 0);
  }

  // Copies `area` of the grey screen with a region capture and Ctrl+C, and waits for the toast.
  void copy_region(const ScreenRect& area) {
    m_screen.cover({0, 0, 1920, 1080}, two_areas);
    // The line of an earlier capture is in the log already: this one adds another.
    const std::size_t frames_before = count_in_log(kFrameOnScreen);
    hand_over({"--capture", "region"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return count_in_log(kFrameOnScreen) > frames_before; }, 20s))
        << "the overlay page never showed its frame:\n" << m_program->err();
    m_screen.uncover();
    // The page answers the pointer once its loupe, a light card 24 px right of and below the
    // pointer, follows it.
    int step = 0;
    ASSERT_TRUE(eventually([&] {
      run_tool({"xdotool", "mousemove", std::to_string(60 + step++ % 2), "60"});
      return m_screen.count_differing({60 + 24 + 70, 60 + 24 + 4, 1, 1}, 1, 1,
                                      [](std::uint32_t rgb, int, int) {
                                        return ((rgb >> 16) & 0xFF) > 200 &&
                                               ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
                                      }) == 0;
    }, 20s)) << "the overlay page never answered the pointer:\n" << m_program->err();
    std::vector<std::string> drag = {"mousemove", std::to_string(area.x), std::to_string(area.y),
                                     "sleep", "0.1", "mousedown", "1"};
    for (int i = 1; i <= 8; ++i)
      drag.insert(drag.end(), {"mousemove", std::to_string(area.x + area.w * i / 8),
                               std::to_string(area.y + area.h * i / 8), "sleep", "0.03"});
    drag.insert(drag.end(), {"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    xdotool(drag);
    xdotool({"key", "ctrl+c"});
    ASSERT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 15s))
        << "the overlay stayed after Ctrl+C:\n" << m_program->err();
    // Away from the toast, which stays while the pointer rests on it.
    xdotool({"mousemove", "60", "60"});
    ASSERT_TRUE(eventually([&] { return toast_shown(); }, 20s))
        << "no toast after Ctrl+C:\n" << m_program->err();
  }

  std::size_t count_in_log(const std::string& line) const {
    const std::string log = m_program->err();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size()))
      ++n;
    return n;
  }

  bool toast_shown() {
    const auto shown = m_screen.viewable(kToastTitle);
    return shown.size() == 1 && shown[0] == kToast;
  }

  // How many pixels of the toast's preview show that colour.
  int preview_pixels(std::uint32_t colour) {
    const int all = kPreview.w * kPreview.h;
    const int other = m_screen.count_differing(kPreview, 1, 1, [colour](std::uint32_t rgb, int, int) {
      return near(rgb, colour);
    });
    return other < 0 ? 0 : all - other;
  }

  // The history's index as it is on disk (an empty array while there is none).
  nlohmann::json index() const {
    auto parsed = nlohmann::json::parse(read_bytes(m_history / "index.json"), nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
  }

  // The tray's Recent captures submenu, one line per entry as dbus_menu's describe() writes it.
  std::optional<MenuNode> recent_submenu() {
    auto layout = m_bus.layout(m_item.first, m_menu_path);
    if (!layout) return std::nullopt;
    for (const MenuNode& entry : layout->children)
      if (entry.text("label") == "Recent captures") return entry;
    return std::nullopt;
  }
  std::string recent_text() {
    auto submenu = recent_submenu();
    return submenu ? describe(*submenu) : "(no Recent captures submenu)";
  }

  // Waits until the submenu reads `expected`, and answers it.
  std::optional<MenuNode> wait_for_submenu(const std::string& expected) {
    std::string seen;
    std::optional<MenuNode> submenu;
    const bool ok = eventually([&] {
      submenu = recent_submenu();
      seen = submenu ? describe(*submenu) : "";
      return seen == expected;
    }, 20s);
    EXPECT_TRUE(ok) << "the submenu reads:\n" << seen << "\nnot:\n" << expected << m_program->err();
    return ok ? submenu : std::nullopt;
  }

  void click(const std::string& label) {
    auto submenu = recent_submenu();
    ASSERT_TRUE(submenu) << m_bus.last_error();
    const auto id = id_of(*submenu, label);
    ASSERT_TRUE(id) << label << " is not in\n" << describe(*submenu);
    ASSERT_TRUE(m_bus.click(m_item.first, m_menu_path, *id)) << m_bus.last_error();
  }

  // Clicks Clear recent captures… and answers its dialog with these keys, once it has the
  // keyboard (Cancel has it first; Tab takes it to Clear).
  void answer_clear_dialog(const std::vector<std::string>& keys) {
    click("Clear recent captures\u2026");
    if (HasFatalFailure()) return;
    const std::string found = m_root + "/dialogs.txt";
    std::string window;
    ASSERT_TRUE(eventually([&] {
      if (run_tool({"xdotool", "search", "--onlyvisible", "--name", kDialogTitle}, found) != 0)
        return false;
      std::istringstream(read_bytes(found)) >> window;
      return !window.empty();
    }, 20s)) << "no dialog asked:\n" << m_program->err();
    screenshot("recent-clear-dialog");
    std::vector<std::string> args = {"windowfocus", "--sync", window, "key"};
    args.insert(args.end(), keys.begin(), keys.end());
    xdotool(args);
    ASSERT_TRUE(eventually([&] {
      return run_tool({"xdotool", "search", "--onlyvisible", "--name", kDialogTitle}) != 0;
    }, 20s)) << "the dialog stayed:\n" << m_program->err();
  }

  std::optional<DecodedPng> clipboard_png() {
    const std::string out = m_root + "/clipboard.out";
    if (run_tool({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, out) != 0)
      return std::nullopt;
    const std::string bytes = read_bytes(out);
    return bytes.empty() ? std::nullopt : decode_png(bytes);
  }

  // The drag files the toast has written so far.
  std::set<fs::path> drag_files() const {
    std::set<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored))
      if (entry.path().extension() == ".png" &&
          entry.path().string().find("tessarune-drag") != std::string::npos)
        found.insert(entry.path());
    return found;
  }

  fs::path m_history;
  std::unique_ptr<Watcher> m_watcher;
  Bus m_bus;
  std::pair<std::string, std::string> m_item;
  std::string m_menu_path;
};

TEST_F(RecentCapturesTest, TheTrayListsReopensAndClearsRecentCaptures) {
  // Each capture is kept before the next one starts, so their order is certain.
  ASSERT_NO_FATAL_FAILURE(copy_region(kFirst));
  ASSERT_TRUE(eventually([&] { return index().size() == 1; }, 20s))
      << index().dump() << m_program->err();
  ASSERT_NO_FATAL_FAILURE(copy_region(kSecond));
  nlohmann::json kept;
  ASSERT_TRUE(eventually([&] { return (kept = index()).size() == 2; }, 20s))
      << kept.dump() << m_program->err();

  // Newest first, by the time each was made.
  const nlohmann::json* newest = &kept[0];
  const nlohmann::json* oldest = &kept[1];
  if ((*newest)["createdAt"].get<std::int64_t>() < (*oldest)["createdAt"].get<std::int64_t>())
    std::swap(newest, oldest);
  ASSERT_EQ((*newest)["width"], kSecond.w);
  ASSERT_EQ((*newest)["height"], kSecond.h);
  ASSERT_EQ((*oldest)["width"], kFirst.w);
  ASSERT_EQ((*oldest)["height"], kFirst.h);
  const std::string newest_label =
      label_for((*newest)["createdAt"].get<std::int64_t>(), kSecond.w, kSecond.h);
  const std::string oldest_label =
      label_for((*oldest)["createdAt"].get<std::int64_t>(), kFirst.w, kFirst.h);
  const std::string listed = newest_label + "\n" + oldest_label +
                             "\n"
                             "---\n"
                             "[x] Keep recent captures\n"
                             "Clear recent captures\u2026\n";
  // Each keeps its picture.
  for (const auto& [capture, area, colour] :
       {std::tuple{newest, kSecond, kBlue}, std::tuple{oldest, kFirst, kRed}}) {
    const auto picture = decode_png(
        read_bytes(m_history / "images" / ((*capture)["id"].get<std::string>() + ".png")));
    ASSERT_TRUE(picture) << capture->dump();
    EXPECT_EQ(picture->width, static_cast<std::uint32_t>(area.w));
    EXPECT_EQ(picture->height, static_cast<std::uint32_t>(area.h));
    EXPECT_EQ(pixels_not(*picture, colour), 0u) << "a kept picture is not its capture";
  }
  ASSERT_TRUE(wait_for_submenu(listed));

  // A reopened capture shows in the toast and goes on the clipboard; the program shows it only
  // while none of its windows is up, so the second capture's toast leaves first.
  ASSERT_TRUE(eventually([&] { return m_screen.viewable(kToastTitle).empty(); }, 30s))
      << "the toast never left:\n" << m_program->err();
  const auto files_before = drag_files();
  const std::string text = m_root + "/clipboard.in";
  std::ofstream(text) << "before the reopening";
  ASSERT_EQ(run_tool({"xclip", "-selection", "clipboard", "-i", text}), 0);
  ASSERT_NO_FATAL_FAILURE(click(newest_label));
  ASSERT_TRUE(eventually([&] { return toast_shown(); }, 20s))
      << "no toast for the reopened capture:\n" << m_program->err();
  EXPECT_TRUE(eventually([&] { return preview_pixels(kBlue) > 500; }, 15s))
      << "the toast's preview is not the newest capture:\n" << m_program->err();
  EXPECT_EQ(preview_pixels(kRed), 0) << "the toast shows the older capture";
  screenshot("recent-reopened");
  std::optional<DecodedPng> copied;
  ASSERT_TRUE(eventually([&] { return (copied = clipboard_png()).has_value(); }, 15s))
      << "the clipboard holds no picture:\n" << m_program->err();
  EXPECT_EQ(copied->width, static_cast<std::uint32_t>(kSecond.w));
  EXPECT_EQ(copied->height, static_cast<std::uint32_t>(kSecond.h));
  EXPECT_EQ(pixels_not(*copied, kBlue), 0u) << "the clipboard holds another picture";

  // The toast writes the reopened capture's drag file as for any capture; Recent captures does
  // not take it again.
  ASSERT_TRUE(eventually([&] {
    for (const auto& file : drag_files())
      if (!files_before.count(file)) return true;
    return false;
  }, 20s)) << "the reopened toast wrote no drag file:\n" << m_program->err();
  const auto settle = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < settle) {
    ASSERT_EQ(index().size(), 2u) << "the reopened capture was kept again:\n" << index().dump();
    std::this_thread::sleep_for(100ms);
  }
  wait_for_submenu(listed);

  // Cancel leaves every capture and the submenu as they were.
  ASSERT_NO_FATAL_FAILURE(answer_clear_dialog({"Return"}));
  const auto cancelled = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < cancelled) {
    ASSERT_EQ(index().size(), 2u) << "Cancel cleared:\n" << m_program->err();
    std::this_thread::sleep_for(100ms);
  }
  for (const auto* capture : {newest, oldest})
    EXPECT_TRUE(fs::exists(m_history / "images" / ((*capture)["id"].get<std::string>() + ".png")))
        << capture->dump();
  wait_for_submenu(listed);

  // Clear removes the history folder and leaves the submenu empty.
  ASSERT_NO_FATAL_FAILURE(answer_clear_dialog({"Tab", "Return"}));
  EXPECT_TRUE(eventually([&] { return !fs::exists(m_history); }, 20s))
      << "the history folder stayed:\n" << m_program->err();
  wait_for_submenu(
      "No recent captures yet (disabled)\n"
      "---\n"
      "[x] Keep recent captures\n"
      "Clear recent captures\u2026 (disabled)\n");
}

}  // namespace
}  // namespace tr::test
