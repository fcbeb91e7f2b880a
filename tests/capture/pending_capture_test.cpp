// What an overlay page starts with: the top inset, the pointer, the size limit, the AI label,
// the settings fallbacks, and the JSON form with its keys in their fixed order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/overlay_settings.h"
#include "capture/pending_capture.h"
#include "settings/prefs.h"
#include "support/fake_app.h"

namespace tr::capture {

using settings::CaptureMode;
namespace {

// Builds a display whose work area keeps the left edge, width and bottom edge of its bounds, so
// that the top edge alone varies between cases.
platform::DisplayInfo display(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                              std::int32_t work_top, double scale) {
  platform::DisplayInfo d;
  d.bounds = {x, y, w, h};
  // Moving the top down shortens the height: 1620 with a top of 48 gives 1572. A work_top above y
  // also comes out right, because the negative difference wraps in the cast and the unsigned
  // subtraction wraps it back: 1080 with y 10 and work_top 0 gives 1090.
  d.work_area = {x, work_top, w, h - static_cast<std::uint32_t>(work_top - y)};
  d.scale = scale;
  return d;
}

// The inset is the work area's top minus the display's own top, divided by the scale, then
// clamped: 48 / 1.5 = 32, 200 is cut to 120, and 0 - 10 is raised to 0. A display is matched by
// its origin within 1 px on each axis, and its size need not agree with the bounds. The match at
// (1, -1) gives 30 - (-1) = 31, so the offset counts from the matched display and not from the
// bounds passed in.
TEST(TopInset, IsTheWorkAreaTopInLogicalPixelsHeldTo0Through120) {
  const ScreenRect at_origin{0, 0, 2880, 1620};
  struct Case {
    const char* name;
    std::optional<std::vector<platform::DisplayInfo>> displays;
    ScreenRect bounds;
    double inset;
  } cases[] = {
      {"a 48 px panel at scale 1.5", std::vector{display(0, 0, 2880, 1620, 48, 1.5)}, at_origin, 32},
      {"a 200 px panel", std::vector{display(0, 0, 1920, 1080, 200, 1.0)}, {0, 0, 1920, 1080}, 120},
      {"no panel", std::vector{display(0, 0, 1920, 1080, 0, 1.0)}, {0, 0, 1920, 1080}, 0},
      {"a work area above the top", std::vector{display(0, 10, 1920, 1080, 0, 1.0)}, {0, 10, 1920, 1080}, 0},
      {"no display at the origin", std::vector{display(1920, 0, 1920, 1080, 40, 1.0)}, at_origin, 0},
      {"an origin 1 px off still matches", std::vector{display(1, -1, 1920, 1080, 30, 1.0)}, at_origin, 31},
      {"an origin 2 px off does not", std::vector{display(2, 0, 1920, 1080, 30, 1.0)}, at_origin, 0},
      {"the first match counts", std::vector{display(0, 0, 1920, 1080, 20, 1.0), display(0, 0, 1920, 1080, 60, 1.0)},
       at_origin, 20},
      {"no display list", std::nullopt, at_origin, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(top_inset(c.displays, c.bounds), c.inset) << c.name;
}

// The fraction is the pointer minus the display's origin, over the display's size, and it is not
// clamped: 128 px left of a 1280 px wide display gives -0.1. Exact comparison works because each
// expected value is the rounded result of one division.
TEST(CursorFraction, IsThePointerAsFractionsOfTheDisplay) {
  const ScreenRect right{1920, 0, 1280, 1024};
  EXPECT_EQ(cursor_fraction(Point{1920, 0}, right), (std::array<double, 2>{0.0, 0.0}));
  EXPECT_EQ(cursor_fraction(Point{1920 + 640, 512}, right), (std::array<double, 2>{0.5, 0.5}));
  EXPECT_EQ(cursor_fraction(Point{1920 - 128, 0}, right), (std::array<double, 2>{-0.1, 0.0}));
  // An unknown pointer stays absent, which keeps it distinct from a pointer at the top left
  // corner, {0.0, 0.0}.
  EXPECT_FALSE(cursor_fraction(std::nullopt, right));
  // An empty display divides by 1.
  EXPECT_EQ(cursor_fraction(Point{5, 7}, ScreenRect{0, 0, 0, 0}), (std::array<double, 2>{5.0, 7.0}));
}

TEST(PendingCapture, TakesTheLimitInWholeKilobytesAndTheRestFromItsInputs) {
  OverlaySettings s;
  s.max_file_bytes = 2500000;
  const ScreenRect bounds{0, 0, 1920, 1080};
  // The braces hold the capture time first, then the width and height; the final 7 is the
  // generation.
  auto p = make_pending_capture(s, std::nullopt, {12, 1920, 1080}, CaptureMode::Window, bounds,
                                Point{960, 540}, 7);
  EXPECT_EQ(p.max_file_size, 2500u);
  EXPECT_EQ(p.width, 1920u);
  EXPECT_EQ(p.capture_ms, 12u);
  EXPECT_EQ(p.generation, 7u);
  EXPECT_EQ(p.mode, CaptureMode::Window);
  // No argument here asks for these two values; they match what a default PendingCapture writes in
  // the JSON test below.
  EXPECT_TRUE(p.scrolling);
  EXPECT_FALSE(p.locked);
  // Without a byte limit the page's limit is absent too, not 0.
  s.max_file_bytes.reset();
  EXPECT_FALSE(make_pending_capture(s, std::nullopt, {}, settings::CaptureMode::Region, bounds, {}, 1).max_file_size);
  // Division by 1000 drops the remainder: 10999 bytes give 10, where rounding would give 11.
  s.max_file_bytes = 10999;
  EXPECT_EQ(make_pending_capture(s, std::nullopt, {}, CaptureMode::Region, bounds, {}, 1).max_file_size, 10u);
}

// The whole text is compared, so a renamed, moved or added key, or a changed number format, fails
// here. A new field has to be added to both expected strings.
TEST(PendingCapture, JsonHasEveryKeyInItsFixedOrder) {
  PendingCapture p;
  p.width = 1920;
  p.height = 1080;
  p.capture_ms = 9;
  p.generation = 4;
  p.mode = CaptureMode::Full;
  p.auto_copy = false;
  p.toolbar_look = settings::ToolbarLook::DarkFrosted;
  p.send_paste = true;
  p.share_link_expiry = "30d";
  p.sound = false;
  p.save_format = settings::SaveFormat::Webp;
  p.compression = settings::Compression::High;
  p.max_file_size = 500;
  p.toolbar = {settings::LayoutPreset::Custom, {"arrow", "text"}};
  p.modebar = {settings::LayoutPreset::Minimal, {}};
  p.colors = {"coral", "#123456"};
  p.custom_color = "#abcdef";
  p.ai = "Claude, with your API key";
  // A double keeps its decimal point when whole, so this is written as 32.0, while integer fields
  // such as maxFileSize have none.
  p.top_inset = 32;
  // JSON has no infinity, so that element alone becomes null and the pair keeps its two places.
  p.cursor = std::array<double, 2>{0.25, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(write_pending_capture(p),
            R"({"width":1920,"height":1080,"captureMs":9,"generation":4,"mode":"full",)"
            R"("autoCopy":false,"toolbarLook":"dark-frosted","sendPaste":true,)"
            R"("shareLinkExpiry":"30d","sound":false,"saveFormat":"webp","compression":"high",)"
            R"("maxFileSize":500,"toolbar":{"preset":"custom","items":["arrow","text"]},)"
            R"("modebar":{"preset":"minimal","items":[]},"colors":["coral","#123456"],)"
            R"("customColor":"#abcdef","scrolling":true,"ai":"Claude, with your API key",)"
            R"("topInset":32.0,"cursor":[0.25,null],"locked":false})");

  PendingCapture empty;
  empty.colors = settings::default_colors();
  // Absent optional values are written as null and empty lists as [], so the page finds the same
  // keys whatever is set.
  EXPECT_EQ(write_pending_capture(empty),
            R"({"width":0,"height":0,"captureMs":0,"generation":0,"mode":"region",)"
            R"("autoCopy":true,"toolbarLook":"light-frosted","sendPaste":false,)"
            R"("shareLinkExpiry":"1d","sound":true,"saveFormat":"png","compression":"medium",)"
            R"("maxFileSize":null,"toolbar":{"preset":"power","items":[]},)"
            R"("modebar":{"preset":"power","items":[]},)"
            R"("colors":["coral","amber","sky","mint","lavender"],"customColor":null,)"
            R"("scrolling":true,"ai":null,"topInset":0.0,"cursor":null,"locked":false})");
}

// The server matters for the Local kind, and the base URL for OpenAi. A URL of blanks counts as
// none and gives the plain provider name; otherwise the label keeps just the host and port,
// without scheme, path or query.
TEST(AiProviderLabel, NamesEachKind) {
  settings::AiConfig ai;
  struct Case {
    settings::AiKind kind;
    settings::LocalServer server;
    std::string base_url;
    std::string label;
  } cases[] = {
      {settings::AiKind::Off, settings::LocalServer::Ollama, "", "Off"},
      {settings::AiKind::Local, settings::LocalServer::Ollama, "", "Ollama on this computer"},
      {settings::AiKind::Local, settings::LocalServer::LmStudio, "", "LM Studio on this computer"},
      {settings::AiKind::Claude, settings::LocalServer::Ollama, "", "Claude, with your API key"},
      {settings::AiKind::OpenAi, settings::LocalServer::Ollama, "  ", "OpenAI, with your API key"},
      {settings::AiKind::OpenAi, settings::LocalServer::Ollama, "https://api.example.com:8443/v1?x=1",
       "api.example.com:8443, with your API key"},
      {settings::AiKind::Command, settings::LocalServer::Ollama, "", "your command"},
  };
  // One config serves all rows, so each round sets all three fields and nothing carries over from
  // the row before.
  for (const auto& c : cases) {
    ai.kind = c.kind;
    ai.local_server = c.server;
    ai.base_url = c.base_url;
    EXPECT_EQ(ai_provider_label(ai), c.label);
  }
}

// The first read has to come before manage(), since it checks the fallbacks used while the app
// holds no Prefs. The values set afterwards differ from those fallbacks, so a setting that was
// ignored would show.
TEST(OverlaySettings, ComeFromTheSettingsOrTheirDefaults) {
  test::FakeApp app;
  // No settings holder yet: the defaults of a page.
  OverlaySettings none = read_overlay_settings(app);
  EXPECT_TRUE(none.auto_copy);
  EXPECT_EQ(none.colors, settings::default_colors());
  EXPECT_FALSE(none.max_file_bytes);
  EXPECT_FALSE(include_cursor(app));

  settings::Settings s;
  s.auto_copy = false;
  s.include_cursor = true;
  s.ai.kind = settings::AiKind::Off;
  s.ai.model = "llama3";  // a configured model does not matter while AI is off
  // The setting is in kilobytes and is read back as bytes, 2500 × 1000 = 2500000;
  // make_pending_capture divides by 1000 again for the page.
  s.max_file_size = 2500;
  s.share_link_expiry = "1y";
  s.colors = {"mint", "sky", "coral", "amber", "lavender"};
  s.custom_color = "#010203";
  s.toolbar = {settings::LayoutPreset::Minimal, {"pen"}};
  // s is copied in rather than moved, because the checks below still compare against its colours
  // and toolbar.
  app.manage(std::make_shared<settings::Prefs>("/nonexistent/settings.json", s));
  OverlaySettings read = read_overlay_settings(app);
  EXPECT_FALSE(read.auto_copy);
  // With AI off the label is absent, although ai_provider_label itself would return "Off" for this
  // kind.
  EXPECT_FALSE(read.ai);
  EXPECT_EQ(read.max_file_bytes, 2500000u);
  EXPECT_EQ(read.share_link_expiry, "1y");
  EXPECT_EQ(read.colors, s.colors);
  EXPECT_EQ(read.custom_color, "#010203");
  EXPECT_EQ(read.toolbar, s.toolbar);
  EXPECT_TRUE(include_cursor(app));
}

TEST(OverlaySettings, NameTheAiProviderWhenAiIsOn) {
  test::FakeApp app;
  settings::Settings s;
  s.ai.kind = settings::AiKind::Claude;
  app.manage(std::make_shared<settings::Prefs>("/nonexistent/settings.json", s));
  EXPECT_EQ(read_overlay_settings(app).ai, "Claude, with your API key");
}

}  // namespace
}  // namespace tr::capture
