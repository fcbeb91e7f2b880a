// Saving with the real program under Xvfb (one 1920x1080 display), as a person does it: the
// benchmark of the command line writes its report into the save folder; a full-screen capture
// saved with Ctrl+S in the overlay lands in ~/Pictures/Tessarune under its date-time name with
// exactly the frozen picture; and the tray's "Save last screenshot to…" opens the save dialog,
// where a typed path and Enter write the last capture there; when the capture's kept file is
// gone, Save last screenshot says so in a message box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/dbus_menu.h"
#include "support/png_decode.h"
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSaveLastTo = "Save last screenshot to\u2026";
constexpr const char* kDialogTitle = "Save this screenshot";
constexpr const char* kReportTitle = "Couldn't save the last screenshot";
constexpr ScreenRect kDisplay{0, 0, 1920, 1080};

// How many pixels of the PNG differ from screen_pattern, which the display shows while it is
// captured (or are not opaque); -1 when the file is not a PNG of the whole display.
long differing_pixels(const fs::path& file) {
  const auto png = decode_png(read_file(file.string()));
  if (!png || png->width != static_cast<std::uint32_t>(kDisplay.w) ||
      png->height != static_cast<std::uint32_t>(kDisplay.h))
    return -1;
  long count = 0;
  for (int y = 0; y < kDisplay.h; ++y)
    for (int x = 0; x < kDisplay.w; ++x) {
      const std::uint8_t* p = &png->rgba[(static_cast<std::size_t>(y) * kDisplay.w + x) * 4];
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      if (rgb != screen_pattern(x, y) || p[3] != 255) ++count;
    }
  return count;
}

std::vector<fs::path> files_matching(const fs::path& folder, const std::regex& name) {
  std::vector<fs::path> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (std::regex_match(entry.path().filename().string(), name)) out.push_back(entry.path());
  return out;
}

class SaveTest : public CaptureProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    m_env["LANGUAGE"] = "";
    m_env["LC_ALL"] = "C.UTF-8";
    m_screen.warp_pointer(100, 100);  // away from the toast's corner, so it closes by itself
  }
  void TearDown() override {
    if (m_program) m_program->terminate();
    CaptureProgramFixture::TearDown();
  }

  fs::path save_folder() const { return fs::path(m_root) / "home" / "Pictures" / "Tessarune"; }

  // Shows the pattern, hands `--capture full` to the program, waits for the frozen frame on
  // screen, then takes the pattern away: from now on the screen beneath differs.
  void capture_full() {
    m_screen.cover(kDisplay, screen_pattern);
    hand_over_capture("full");
    if (HasFatalFailure()) return;
    m_screen.uncover();
  }

  bool toast_shown() { return !m_screen.viewable("Tessarune").empty(); }
};

TEST_F(SaveTest, TheBenchmarkWritesItsReportIntoTheSaveFolder) {
  m_program = start({"--benchmark"});
  ASSERT_TRUE(m_program->started());
  ASSERT_TRUE(m_program->wait_for_err("benchmark saved to", 120s)) << m_program->err();
  const auto reports = files_matching(
      save_folder(), std::regex(R"(Tessarune benchmark \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.json)"));
  ASSERT_EQ(reports.size(), 1u) << m_program->err();
  const auto report = nlohmann::json::parse(read_file(reports[0].string()), nullptr, false);
  ASSERT_TRUE(report.is_object()) << read_file(reports[0].string());
  EXPECT_EQ(report["os"], "linux");
  EXPECT_EQ(report["arch"], "x86_64");
  EXPECT_TRUE(report["model"].is_null());
  EXPECT_EQ(report["display"], nlohmann::json::array({1920, 1080}));
  EXPECT_EQ(report["capture"]["samples"], 10);
  EXPECT_EQ(report["copyFullDisplay"]["samples"], 5);
  EXPECT_TRUE(report["shortcutToScreen"].is_null());
  EXPECT_TRUE(report["selectionToClipboard"].is_null());
  EXPECT_NE(m_program->err().find("on linux x86_64, display 1920\u00d71080"), std::string::npos)
      << m_program->err();
}

TEST_F(SaveTest, CtrlSInTheOverlaySavesTheFrozenScreenUnderItsDateTimeName) {
  start_program();
  if (HasFatalFailure()) return;
  capture_full();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run_tool({"xdotool", "key", "ctrl+s"}), 0);
  ASSERT_TRUE(m_program->wait_for_err("saved /", 30s))
      << "Ctrl+S saved nothing (is Ctrl+S wired in the overlay page?):\n" << m_program->err();
  const auto saved = files_matching(
      save_folder(), std::regex(R"(Tessarune \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.png)"));
  ASSERT_EQ(saved.size(), 1u) << m_program->err();
  EXPECT_EQ(differing_pixels(saved[0]), 0) << saved[0];
  EXPECT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
      << "the overlay stays after the save";
}

// The program's tray as a desktop reads it over the session bus.
class TraySaveTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_watcher.owned()) << "no StatusNotifierWatcher of our own on the session bus";
    ASSERT_TRUE(m_bus.ok());
    fs::create_directories(temp_folder());
    m_env["TMPDIR"] = temp_folder().string();  // where the toast keeps the capture's file
  }

  fs::path temp_folder() const { return fs::path(m_root) / "tmp"; }

  // Starts the program, copies a full-screen capture with Enter and waits until the toast has
  // kept it in a file (the tray's Save last items are enabled) and has closed by itself.
  void keep_a_capture() {
    start_program();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return m_watcher.item().has_value(); }, 30s)) << m_program->err();
    std::tie(m_name, m_item_path) = *m_watcher.item();
    const auto menu = m_bus.string_property(m_name, m_item_path, "Menu");
    ASSERT_TRUE(menu) << m_bus.last_error();
    m_menu_path = *menu;
    capture_full();
    if (HasFatalFailure()) return;
    ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(eventually([&] { return toast_shown(); }, 20s)) << "no toast:\n" << m_program->err();
    ASSERT_TRUE(eventually([&] {
      const auto layout = m_bus.layout(m_name, m_menu_path);
      const std::string text = layout ? describe(*layout) : "";
      return layout && text.find("Save last screenshot (disabled)") == std::string::npos &&
             text.find(std::string(kSaveLastTo) + " (disabled)") == std::string::npos;
    }, 20s)) << "the Save last items stay disabled:\n" << m_program->err();
    ASSERT_TRUE(eventually([&] { return !toast_shown(); }, 30s)) << "the toast never closed";
  }

  void click(const std::string& label) {
    const auto layout = m_bus.layout(m_name, m_menu_path);
    ASSERT_TRUE(layout) << m_bus.last_error();
    const auto id = id_of(*layout, label);
    ASSERT_TRUE(id) << describe(*layout);
    ASSERT_TRUE(m_bus.click(m_name, m_menu_path, *id)) << m_bus.last_error();
  }

  // Gives the window with this title the keyboard, as a click on it would.
  void focus(const std::string& title) {
    const auto windows = m_screen.find(title);
    ASSERT_FALSE(windows.empty()) << title;
    ASSERT_EQ(run_tool({"xdotool", "windowfocus", "--sync", std::to_string(windows.front())}), 0);
  }

  Watcher m_watcher;
  Bus m_bus;
  std::string m_name, m_item_path, m_menu_path;
};

TEST_F(TraySaveTest, SaveLastToWritesTheLastCaptureWhereTheDialogPoints) {
  keep_a_capture();
  if (HasFatalFailure()) return;
  click(kSaveLastTo);
  ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kDialogTitle).empty(); }, 20s))
      << "no save dialog:\n" << m_program->err();

  const fs::path chosen = fs::path(m_root) / "chosen" / "the last one.png";
  fs::create_directories(chosen.parent_path());
  focus(kDialogTitle);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run_tool({"xdotool", "key", "ctrl+a"}), 0);
  ASSERT_EQ(run_tool({"xdotool", "type", "--delay", "20", chosen.string()}), 0);
  ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);

  ASSERT_TRUE(m_program->wait_for_err("saved " + chosen.string() + " (Save to\u2026)", 30s))
      << m_program->err();
  EXPECT_EQ(differing_pixels(chosen), 0);
  EXPECT_TRUE(files_matching(chosen.parent_path(), std::regex(R"(\.tessarune-save.*)")).empty());
  EXPECT_TRUE(eventually([&] { return toast_shown(); }, 20s)) << "the toast shows the saved capture";
}

TEST_F(TraySaveTest, ACaptureNoLongerKeptIsReportedInAMessageBox) {
  keep_a_capture();
  if (HasFatalFailure()) return;
  for (const auto& entry : fs::directory_iterator(temp_folder())) fs::remove_all(entry.path());
  click("Save last screenshot");
  ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kReportTitle).empty(); }, 20s))
      << "no message box:\n" << m_program->err();
  EXPECT_NE(m_program->err().find("The last screenshot isn't kept anymore. Take a new one."),
            std::string::npos) << m_program->err();
  EXPECT_TRUE(files_matching(save_folder(), std::regex(".*")).empty());

  // One OK button closes it.
  focus(kReportTitle);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
  EXPECT_TRUE(eventually([&] { return m_screen.viewable(kReportTitle).empty(); }, 10s));
}

}  // namespace
}  // namespace tr::test
