// Printing and the "Open with" chooser with the real toolkit under Xvfb: a capture printed from
// the print window through GTK's file printer becomes a PDF whose page shows the capture (read back with
// pdftoppm); bytes that are not PNG are refused before anything is printed; `editor_print` and
// `share_to` open the print window and the application chooser without an owner window; the
// file given to the chooser outlives the next capture.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "capture/imaging/png_encode.h"
#include "delivery/drag_commands.h"
#include "delivery/last_capture.h"
#include "delivery/share_commands.h"
#include "platform/printer.h"
#include "support/child_process.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb {
  int r, g, b;
};

// 160 × 90 in four quadrants: red, green / blue, yellow.
constexpr Rgb kQuadrants[4] = {{220, 30, 30}, {30, 180, 60}, {40, 60, 220}, {240, 200, 20}};

RgbaImage quadrant_picture() {
  RgbaImage image{160, 90, {}};
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const Rgb& c = kQuadrants[(y < 45 ? 0 : 2) + (x < 80 ? 0 : 1)];
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                               static_cast<std::uint8_t>(c.b), 255});
    }
  return image;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A page rendered by pdftoppm as a binary PPM.
struct Page {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Page render_first_page(const fs::path& pdf, const fs::path& folder) {
  test::ChildProcess pdftoppm({"/usr/bin/pdftoppm", "-r", "36", "-f", "1", "-l", "1", "-singlefile",
                               pdf.string(), (folder / "page").string()},
                              {}, folder.string());
  EXPECT_TRUE(pdftoppm.started());
  EXPECT_EQ(pdftoppm.wait(30s), 0) << pdftoppm.err();
  std::ifstream in(folder / "page.ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  Page page;
  in >> magic >> page.width >> page.height >> max;
  in.get();
  EXPECT_EQ(magic, "P6");
  page.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_EQ(page.rgb.size(), static_cast<std::size_t>(page.width) * page.height * 3);
  return page;
}

bool near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 40 && std::abs(a.g - b.g) <= 40 && std::abs(a.b - b.b) <= 40;
}

void pump(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(5000);
  }
}

// The shown top-level windows of that type.
std::vector<GtkWidget*> shown_windows(GType type) {
  std::vector<GtkWidget*> found;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found.push_back(GTK_WIDGET(item->data));
  g_list_free(all);
  return found;
}

GType print_dialog_type() { return g_type_from_name("GtkPrintUnixDialog"); }

// Waits for one shown window of the type, then closes it as the user's Cancel would.
bool cancel_window_of(GType type) {
  for (int i = 0; i < 400; ++i) {
    pump(10ms);
    auto windows = shown_windows(type);
    if (!windows.empty()) {
      gtk_dialog_response(GTK_DIALOG(windows.front()), GTK_RESPONSE_CANCEL);
      pump(100ms);
      return shown_windows(type).empty();
    }
  }
  return false;
}

// Waits for the print window to have its printer chosen, then presses Print as the user would.
bool press_print() {
  for (int i = 0; i < 1000; ++i) {
    pump(10ms);
    auto windows = shown_windows(print_dialog_type());
    if (windows.empty()) continue;
    GObject* printer = nullptr;
    g_object_get(windows.front(), "selected-printer", &printer, nullptr);
    if (!printer) continue;
    g_object_unref(printer);
    gtk_dialog_response(GTK_DIALOG(windows.front()), GTK_RESPONSE_OK);
    return true;
  }
  return false;
}

Result<shell::Answer> call_raw(test::StateFixture& fixture, const std::string& command,
                               std::vector<std::uint8_t> bytes) {
  shell::Invoke invoke;
  invoke.command = command;
  invoke.raw = true;
  invoke.bytes = std::move(bytes);
  auto answer = test::dispatch(fixture.table, fixture.app, std::move(invoke));
  if (!answer) return fail("no such command");
  while (answer->wait_for(10ms) != std::future_status::ready) fixture.app.run_posted();
  return answer->get();
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The checks share one process: the toolkit is set up once.
class Printing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // Only the file printer: no print server runs here for the other back end to ask.
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  }
};

TEST_F(Printing, FilePrinterWritesAPdfPageShowingTheCapture) {
  test::ScratchFolder scratch;
  auto png = capture::encode_png(quadrant_picture());
  ASSERT_TRUE(png) << png.error();
  write_file(scratch.path() / "capture.png", *png);

  platform::PrintRequest request;
  request.png_file = scratch.path() / "capture.png";
  request.job_name = "Tessarune test";
  request.pdf_file = scratch.path() / "out.pdf";
  auto printed = platform::print_png(request);
  ASSERT_TRUE(printed) << printed.error();
  ASSERT_TRUE(press_print()) << "the print window did not offer the file printer";
  for (int i = 0; i < 500 && !fs::exists(*request.pdf_file); ++i) pump(10ms);
  ASSERT_TRUE(fs::exists(*request.pdf_file));
  pump(200ms);  // the printer finishes writing

  const Page page = render_first_page(*request.pdf_file, scratch.path());
  ASSERT_GT(page.width, 0);
  EXPECT_GT(page.width, page.height) << "a wide capture prints in landscape";
  // The picture's extent on the page: every pixel that is not white paper.
  int left = page.width, right = -1, top = page.height, bottom = -1;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const Rgb c = page.at(x, y);
      if (c.r > 245 && c.g > 245 && c.b > 245) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  ASSERT_GE(right, left);
  const int width = right - left + 1, height = bottom - top + 1;
  // Scaled to fit the printable area: most of the page's width, the capture's proportions.
  EXPECT_GT(width, page.width * 3 / 4);
  EXPECT_NEAR(static_cast<double>(width) / height, 160.0 / 90.0, 0.1);
  const Rgb seen[4] = {page.at(left + width / 4, top + height / 4), page.at(left + 3 * width / 4, top + height / 4),
                       page.at(left + width / 4, top + 3 * height / 4),
                       page.at(left + 3 * width / 4, top + 3 * height / 4)};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(near(seen[i], kQuadrants[i]))
        << "quadrant " << i << ": " << seen[i].r << "," << seen[i].g << "," << seen[i].b;
}

TEST_F(Printing, BytesThatAreNotPngAreRefusedBeforePrinting) {
  test::ScratchFolder scratch;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      // A PNG signature followed by nothing that decodes.
      {"signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
  };
  for (const auto& c : cases) {
    write_file(scratch.path() / "bad.png", c.bytes);
    platform::PrintRequest request;
    request.png_file = scratch.path() / "bad.png";
    request.pdf_file = scratch.path() / "bad.pdf";
    auto printed = platform::print_png(request);
    ASSERT_FALSE(printed) << c.name;
    EXPECT_EQ(printed.error(), platform::kNotAPngPicture) << c.name;
    EXPECT_FALSE(fs::exists(scratch.path() / "bad.pdf")) << c.name;
  }
}

TEST_F(Printing, EditorPrintOpensThePrintWindowAndKeepsOnlyTheNewestFile) {
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", scratch.path().string());
  test::StateFixture fixture(register_share_commands);
  auto png = capture::encode_png(quadrant_picture());
  ASSERT_TRUE(png) << png.error();
  const fs::path folder = scratch.path() / "com.dravel.tessarune" / "print";

  for (int round = 0; round < 2; ++round) {
    auto answer = call_raw(fixture, "editor_print", *png);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->json.is_null());
    EXPECT_TRUE(cancel_window_of(print_dialog_type())) << "round " << round;
    EXPECT_EQ(files_in(folder).size(), 1u) << "round " << round;
    std::this_thread::sleep_for(2ms);  // the next file is named by a later millisecond
  }
  // Bad bytes reach no print window.
  auto refused = call_raw(fixture, "editor_print", {'n', 'o'});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), platform::kNotAPngPicture);
  pump(100ms);
  EXPECT_TRUE(shown_windows(print_dialog_type()).empty());
}

TEST_F(Printing, ShareTargetsOpenThePrintWindowAndTheAppChooserForTheLastCapture) {
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", scratch.path().string());
  test::StateFixture fixture(register_share_commands);
  LastCapture capture;
  capture.image = std::make_shared<const RgbaImage>(quadrant_picture());
  set_last_capture(fixture.app, capture);

  auto printed = fixture.app.call(fixture.table, "share_to", shell::Json{{"id", "print"}});
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_TRUE(cancel_window_of(print_dialog_type()));
  EXPECT_EQ(files_in(scratch.path() / "com.dravel.tessarune" / "print").size(), 1u);

  auto chooser = fixture.app.call(fixture.table, "share_to", shell::Json{{"id", "windows"}});
  ASSERT_TRUE(chooser) << chooser.error();
  pump(100ms);
  auto shown = shown_windows(GTK_TYPE_APP_CHOOSER_DIALOG);
  ASSERT_EQ(shown.size(), 1u);
  gchar* type = nullptr;
  g_object_get(shown.front(), "content-type", &type, nullptr);
  EXPECT_STREQ(type, "image/png");
  g_free(type);
  EXPECT_TRUE(cancel_window_of(GTK_TYPE_APP_CHOOSER_DIALOG));
}

TEST_F(Printing, TheFileGivenToTheChosenAppOutlivesTheNextCapture) {
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", scratch.path().string());
  env.set("TMPDIR", scratch.path().string());
  remove_drag_files();
  test::StateFixture fixture(register_share_commands);
  LastCapture capture;
  capture.image = std::make_shared<const RgbaImage>(quadrant_picture());
  set_last_capture(fixture.app, capture);

  auto chooser = fixture.app.call(fixture.table, "share_to", shell::Json{{"id", "windows"}});
  ASSERT_TRUE(chooser) << chooser.error();
  const fs::path given = (*fixture.state->drag_slot.lock().value())->path;
  const auto bytes = test::read_text(given);
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(cancel_window_of(GTK_TYPE_APP_CHOOSER_DIALOG));

  // The next capture writes its own file; the chosen application may still open this one.
  set_last_capture(fixture.app, capture);
  auto next = prepare_drag_file(fixture.app);
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(next->file.path, given);
  EXPECT_EQ(test::read_text(given), bytes);
  remove_drag_files();
  EXPECT_FALSE(fs::exists(given));
}

}  // namespace
}  // namespace tr::delivery
