// The tray of the real program, seen as a desktop sees it. With a StatusNotifier watcher on the
// session bus (a small one of our own), the indicator registers and a host reads its menu over
// com.canonical.dbusmenu: items, texts, states, accelerators and order, clicks through the
// Event method, Quit answered and ending the process with 0; an indicator that loses its start
// to the watcher's first answer is made again. Without a watcher the indicator falls back to
// a status icon in the X system tray (a small tray manager of our own): the menu opens on a
// left and on a right click, and Quit chosen from it ends the process with 0. Last, the
// message dialog that the tray's "Clear recent captures…" asks with.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "platform/dialogs.h"
#include "platform/linux/gtk_menu.h"
#include "platform/tray.h"
#include "shell/native_texts.h"
#include "support/dbus_menu.h"
#include "support/program_fixture.h"
#include <X11/Xatom.h>

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- The program under test ----

class TrayTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    m_env["LANGUAGE"] = "";
    m_env["LC_ALL"] = "C.UTF-8";
  }

  std::vector<fs::path> tray_folders() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(m_root + "/runtime"))
      if (entry.path().filename().string().rfind("tessarune-tray-", 0) == 0)
        out.push_back(entry.path());
    return out;
  }
};

TEST_F(TrayTest, AHostReadsTheMenuOverTheBusAndQuitEndsTheProgram) {
  Watcher watcher;
  ASSERT_TRUE(watcher.owned()) << "no StatusNotifierWatcher of our own on the session bus";
  Bus bus;
  ASSERT_TRUE(bus.ok());
  auto program = start();
  ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); }, 30s))
      << "the indicator never registered; stderr:\n"
      << program->err();
  const auto [name, item_path] = *watcher.item();

  // The item: the tooltip as its title, the picture as a 44 × 44 PNG in a private folder.
  EXPECT_EQ(bus.string_property(name, item_path, "Title"), "Tessarune");
  const auto theme_path = bus.string_property(name, item_path, "IconThemePath");
  const auto icon_name = bus.string_property(name, item_path, "IconName");
  ASSERT_TRUE(theme_path && icon_name) << bus.last_error();
  struct stat folder {};
  ASSERT_EQ(::stat(theme_path->c_str(), &folder), 0) << *theme_path;
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const std::string png = read_file(*theme_path + "/" + *icon_name + ".png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x2c\0\0\0\x2c", 8)) << "44 × 44";

  const auto menu_path = bus.string_property(name, item_path, "Menu");
  ASSERT_TRUE(menu_path) << bus.last_error();
  auto layout = bus.layout(name, *menu_path);
  ASSERT_TRUE(layout) << bus.last_error();
  EXPECT_EQ(describe(*layout),
            "Capture region <Print>\n"
            "Capture window <Alt+Print>\n"
            "Capture full screen <Shift+Print>\n"
            "> Capture after a delay\n"
            "  In 3 seconds\n"
            "  In 5 seconds\n"
            "  In 10 seconds\n"
            "---\n"
            "Save last screenshot (disabled)\n"
            "Save last screenshot to\u2026 (disabled)\n"
            "> Recent captures\n"
            "  No recent captures yet (disabled)\n"
            "  ---\n"
            "  [x] Keep recent captures\n"
            "  Clear recent captures\u2026 (disabled)\n"
            "Open save folder\n"
            "Sync\u2026\n"
            "Settings\u2026 <Control+comma>\n"
            "---\n"
            "Check for updates\u2026\n"
            "About Tessarune\n"
            "Quit Tessarune <Control+q>\n");

  // Keep recent captures: the click toggles the mark, the program stores the setting and
  // rebuilds the submenu, whose mark then shows the stored value (on by default when no
  // settings file was written).
  const auto keep = id_of(*layout, "Keep recent captures");
  const auto none_before = id_of(*layout, "No recent captures yet");
  ASSERT_TRUE(keep && none_before);
  ASSERT_TRUE(bus.click(name, *menu_path, *keep)) << bus.last_error();
  std::optional<MenuNode> rebuilt;
  ASSERT_TRUE(eventually([&] {
    rebuilt = bus.layout(name, *menu_path);
    const auto none = rebuilt ? id_of(*rebuilt, "No recent captures yet") : std::nullopt;
    return none && *none != *none_before;  // a new entry: the submenu was rebuilt
  })) << program->err();
  const std::string settings_file =
      m_root + "/home/.local/share/com.dravel.tessarune/settings.json";
  const std::string stored = read_file(settings_file);
  const bool kept = stored.find("\"keepHistory\": false") == std::string::npos &&
                    stored.find("\"keepHistory\":false") == std::string::npos;
  EXPECT_NE(describe(*rebuilt).find(std::string("> Recent captures\n"
                                                "  No recent captures yet (disabled)\n"
                                                "  ---\n"
                                                "  [") +
                                    (kept ? "x" : " ") +
                                    "] Keep recent captures\n"
                                    "  Clear recent captures\u2026 (disabled)\n"),
            std::string::npos)
      << describe(*rebuilt) << "\nsettings: " << stored;

  // A click reaches the program's handler with the item's id: Sync opens its window.
  const auto sync = id_of(*layout, "Sync\u2026");
  ASSERT_TRUE(sync);
  ASSERT_TRUE(bus.click(name, *menu_path, *sync)) << bus.last_error();
  X11Windows screen;
  ASSERT_TRUE(screen.ok());
  EXPECT_TRUE(eventually([&] { return !screen.find("Sync").empty(); })) << program->err();

  const auto quit = id_of(*layout, "Quit Tessarune");
  ASSERT_TRUE(quit);
  ASSERT_TRUE(bus.click(name, *menu_path, *quit)) << bus.last_error();
  EXPECT_EQ(program->wait(30s), 0) << program->err();
  EXPECT_TRUE(tray_folders().empty()) << "the picture's folder goes with the icon";
}

TEST_F(TrayTest, TheMenuSpeaksTheUsersLanguage) {
  Watcher watcher;
  ASSERT_TRUE(watcher.owned());
  Bus bus;
  auto program = start({}, "", {{"LANGUAGE", "de"}});
  ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); }, 30s)) << program->err();
  const auto [name, item_path] = *watcher.item();
  const auto menu_path = bus.string_property(name, item_path, "Menu");
  ASSERT_TRUE(menu_path) << bus.last_error();
  auto layout = bus.layout(name, *menu_path);
  ASSERT_TRUE(layout) << bus.last_error();
  ASSERT_EQ(layout->children.size(), 15u);
  EXPECT_EQ(layout->children[0].text("label"), "Bereich aufnehmen");
  const std::vector<std::pair<std::size_t, const char*>> plain = {
      {1, "Capture window"},       {2, "Capture full screen"}, {3, "Capture after a delay"},
      {5, "Save last screenshot"}, {7, "Recent captures"},     {8, "Open save folder"},
      {9, "Sync\u2026"},           {10, "Settings\u2026"},     {12, "Check for updates\u2026"},
      {13, "About Tessarune"},     {14, "Quit Tessarune"}};
  for (const auto& [place, english] : plain)
    EXPECT_EQ(layout->children[place].text("label"), shell::native_text_in("de", english)) << english;
  program->terminate();
  program->wait(10s);
}

// The indicator asks for its bus connection and watches for the watcher at once; here the watch
// answers first, before the indicator has a connection to make its proxy on (a preloaded
// library holds the indicator's first bus request until then). The program notices the
// indicator is not connected while a watcher is on the bus and makes it again, and a host can
// read its menu.
TEST_F(TrayTest, AnIndicatorThatLostItsStartToTheWatcherIsMadeAgain) {
  Watcher watcher;
  ASSERT_TRUE(watcher.owned());
  Bus bus;
  ASSERT_TRUE(bus.ok());
  // The sanitizers' runtime would insist on coming first in the program's libraries.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  auto program =
      start({}, "", {{"LD_PRELOAD", INDICATOR_RACE_PRELOAD}, {"ASAN_OPTIONS", asan_options}});
  ASSERT_TRUE(program->wait_for_err("indicator race: watcher answered first", 30s))
      << "the race was not decided the losing way; stderr:\n"
      << program->err();
  ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); }, 30s))
      << "the indicator never registered; stderr:\n"
      << program->err();
  const auto [name, item_path] = *watcher.item();
  const auto menu_path = bus.string_property(name, item_path, "Menu");
  ASSERT_TRUE(menu_path) << bus.last_error();
  auto layout = bus.layout(name, *menu_path);
  ASSERT_TRUE(layout) << bus.last_error();
  ASSERT_FALSE(layout->children.empty());
  EXPECT_EQ(layout->children.back().text("label"), "Quit Tessarune");
  const auto quit = id_of(*layout, "Quit Tessarune");
  ASSERT_TRUE(quit);
  ASSERT_TRUE(bus.click(name, *menu_path, *quit)) << bus.last_error();
  EXPECT_EQ(program->wait(30s), 0) << program->err();
}

// ---- The fallback: an X system tray with a status icon in it ----

// Owns the X system tray selection and docks every icon that asks into a 48 × 48 window at
// (100, 100), as the freedesktop system tray protocol and XEmbed describe. Its own thread and
// X connection.
class SystemTray {
 public:
  SystemTray() {
    m_thread = std::thread([this] { run(); });
    eventually([this] { return m_ready.load(); }, 10s);
  }
  ~SystemTray() {
    m_stop = true;
    m_thread.join();
  }
  bool ready() const { return m_ready; }
  ::Window icon() const { return m_icon; }

 private:
  void run() {
    // An icon may ask to dock and be gone before we get to it: such errors are expected here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const int screen = DefaultScreen(d);
    const ::Window root = RootWindow(d, screen);
    const ::Window tray = XCreateSimpleWindow(d, root, 100, 100, 48, 48, 0, 0, 0x202020);
    XSetWindowAttributes override{};
    override.override_redirect = True;
    XChangeWindowAttributes(d, tray, CWOverrideRedirect, &override);
    XMapWindow(d, tray);
    const Atom selection =
        XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(d, "_XEMBED", False);
    XSetSelectionOwner(d, selection, tray, CurrentTime);
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom(d, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(tray);
    XSendEvent(d, root, False, StructureNotifyMask, &announce);
    XFlush(d);
    m_ready = XGetSelectionOwner(d, selection) == tray;
    while (!m_stop) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        constexpr long kRequestDock = 0, kEmbeddedNotify = 0;
        if (e.type != ClientMessage || e.xclient.message_type != opcode ||
            e.xclient.data.l[1] != kRequestDock)
          continue;
        const auto icon = static_cast<::Window>(e.xclient.data.l[2]);
        XReparentWindow(d, icon, tray, 0, 0);
        XResizeWindow(d, icon, 48, 48);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = kEmbeddedNotify;
        notify.xclient.data.l[3] = static_cast<long>(tray);
        XSendEvent(d, icon, False, NoEventMask, &notify);
        XMapWindow(d, icon);
        XSync(d, False);
        XWindowAttributes attrs;
        if (XGetWindowAttributes(d, icon, &attrs)) m_icon = icon;
      }
      std::this_thread::sleep_for(10ms);
    }
    XDestroyWindow(d, tray);
    XCloseDisplay(d);
  }

  std::thread m_thread;
  std::atomic<bool> m_ready{false}, m_stop{false};
  std::atomic<::Window> m_icon{0};
};

// Whether a popup menu window is on screen.
bool menu_shown() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  bool shown = false;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], type, 0, 1, False, XA_ATOM, &actual, &format, &items,
                           &after, &data) == Success &&
        data) {
      shown = items == 1 && reinterpret_cast<Atom*>(data)[0] == popup;
      XFree(data);
    }
  }
  if (children) XFree(children);
  XCloseDisplay(d);
  return shown;
}

// The middle of the docked icon in root coordinates.
std::optional<std::pair<int, int>> icon_middle(::Window icon) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<std::pair<int, int>> middle;
  XWindowAttributes attrs;
  ::Window child;
  int x = 0, y = 0;
  if (XGetWindowAttributes(d, icon, &attrs) &&
      XTranslateCoordinates(d, icon, DefaultRootWindow(d), attrs.width / 2, attrs.height / 2, &x,
                            &y, &child))
    middle = {x, y};
  XCloseDisplay(d);
  return middle;
}

// The colour at a point of the docked icon, as the screen shows it.
std::optional<unsigned long> icon_pixel(::Window icon, double fx, double fy) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<unsigned long> pixel;
  XWindowAttributes attrs;
  if (XGetWindowAttributes(d, icon, &attrs)) {
    XImage* image = XGetImage(d, icon, static_cast<int>(attrs.width * fx),
                              static_cast<int>(attrs.height * fy), 1, 1, AllPlanes, ZPixmap);
    if (image) {
      pixel = XGetPixel(image, 0, 0);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return pixel;
}

TEST_F(TrayTest, WithoutAHostTheStatusIconOpensTheMenuOnEitherButton) {
  SystemTray tray;
  ASSERT_TRUE(tray.ready()) << "another system tray owns the selection";
  auto program = start();
  ASSERT_TRUE(eventually([&] { return tray.icon() != 0; }, 30s))
      << "no status icon asked to dock; stderr:\n"
      << program->err();
  ASSERT_FALSE(menu_shown());

  // The picture is in the tray: lime beside the viewfinder.
  ASSERT_TRUE(eventually([&] {
    auto pixel = icon_pixel(tray.icon(), 0.12, 0.5);
    return pixel && ((*pixel >> 8) & 0xff) > 200 && (*pixel & 0xff) < 140;
  })) << std::hex
      << icon_pixel(tray.icon(), 0.12, 0.5).value_or(0);

  const auto middle = icon_middle(tray.icon());
  ASSERT_TRUE(middle);
  const std::string x = std::to_string(middle->first), y = std::to_string(middle->second);
  ASSERT_EQ(run_tool({"xdotool", "mousemove", x, y, "click", "1"}), 0);
  EXPECT_TRUE(eventually(menu_shown, 10s)) << "a left click opens no menu";
  ASSERT_EQ(run_tool({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(eventually([] { return !menu_shown(); }, 10s));

  ASSERT_EQ(run_tool({"xdotool", "mousemove", x, y, "click", "3"}), 0);
  ASSERT_TRUE(eventually(menu_shown, 10s)) << "a right click opens no menu";
  // The last item is Quit.
  ASSERT_EQ(run_tool({"xdotool", "key", "Up", "Return"}), 0);
  EXPECT_EQ(program->wait(30s), 0) << program->err();
}

// ---- The GTK menus behind the tray, in this process ----

TEST(MenuAcceleratorTest, ReadsTheTextsTheTrayShows) {
  using platform::gtk_menu::parse_menu_accelerator;
  struct Case {
    const char* text;
    guint key;
    GdkModifierType modifiers;
  };
  const auto control = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  for (const Case& c : {
           Case{"CmdOrCtrl+,", GDK_KEY_comma, control},
           Case{"CmdOrCtrl+Q", GDK_KEY_q, control},
           Case{"Control+Shift+KeyA", GDK_KEY_a, GdkModifierType(control | shift)},
           Case{"Ctrl+Shift+S", GDK_KEY_s, GdkModifierType(control | shift)},
           Case{"PrintScreen", GDK_KEY_Print, GdkModifierType(0)},
           Case{"Alt+PrintScreen", GDK_KEY_Print, alt},
           Case{" shift + printscreen ", GDK_KEY_Print, shift},
           Case{"Ctrl+4", GDK_KEY_4, control},
           Case{"Control+Digit4", GDK_KEY_4, control},
           Case{"Super+F12", GDK_KEY_F12, GDK_SUPER_MASK},
           Case{"Option+ArrowUp", GDK_KEY_Up, alt},
           Case{"Command+Comma", GDK_KEY_comma, GDK_SUPER_MASK},
       }) {
    auto parsed = parse_menu_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
  }
  for (const char* bad : {"", "Ctrl+", "Ctrl", "Ctrl+KeyA+KeyB", "Ctrl+Nope", "Ctrl++", "Hyper+A"})
    EXPECT_FALSE(parse_menu_accelerator(bad)) << bad;
}

GtkWidget* widget_of(const std::shared_ptr<platform::MenuEntry>& entry) {
  return dynamic_cast<platform::gtk_menu::GtkEntry&>(*entry).widget();
}

// The accelerator an item shows (its accelerator label and the exported menu read it from the
// item's accelerator closures); key 0 when there is none.
std::pair<guint, GdkModifierType> shown_accelerator(GtkWidget* widget) {
  std::pair<guint, GdkModifierType> shown{0, GdkModifierType(0)};
  GList* closures = gtk_widget_list_accel_closures(widget);
  for (GList* c = closures; c; c = c->next) {
    auto* closure = static_cast<GClosure*>(c->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    GtkAccelKey* key = group ? gtk_accel_group_find(
                                   group,
                                   [](GtkAccelKey*, GClosure* candidate, gpointer wanted) {
                                     return gboolean(candidate == wanted);
                                   },
                                   closure)
                             : nullptr;
    if (key) shown = {key->accel_key, key->accel_mods};
  }
  g_list_free(closures);
  return shown;
}

TEST(GtkMenuTest, ItemsReportClicksAndChangeInPlace) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto tray = platform::create_tray();
  ASSERT_TRUE(tray) << tray.error();
  auto item = *(*tray)->create_item("plain", "Plain", true, "Ctrl+Bogus");
  auto check = *(*tray)->create_check_item("check", "Check", true, true, std::nullopt);
  auto inner = *(*tray)->create_item("inner", "Inner", true, std::nullopt);
  auto submenu = *(*tray)->create_submenu("Sub", true, {inner});
  auto menu = *(*tray)->create_menu({item, check, submenu});

  std::vector<std::string> clicks;
  std::vector<bool> marks_seen;
  platform::TrayIconOptions options;
  options.id = "menu-test";
  options.image = {2, 2, std::vector<std::uint8_t>(16, 0xff)};
  options.tooltip = "Test";
  options.menu = menu;
  options.on_menu_event = [&](const std::string& id) {
    clicks.push_back(id);
    marks_seen.push_back(check->checked());
  };
  auto icon = (*tray)->create_icon(std::move(options));
  ASSERT_TRUE(icon) << icon.error();

  // An unreadable accelerator left the item without one; a readable one shows beside it, and a
  // change replaces it.
  using Shown = std::pair<guint, GdkModifierType>;
  EXPECT_EQ(shown_accelerator(widget_of(item)).first, 0u);
  ASSERT_TRUE(item->set_accelerator("Ctrl+Shift+S"));
  EXPECT_EQ(shown_accelerator(widget_of(item)),
            Shown(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  ASSERT_TRUE(item->set_accelerator("Alt+PrintScreen"));
  EXPECT_EQ(shown_accelerator(widget_of(item)), Shown(GDK_KEY_Print, GDK_MOD1_MASK));
  EXPECT_FALSE(item->set_accelerator("Ctrl+Nope"));
  EXPECT_EQ(shown_accelerator(widget_of(item)).first, 0u);

  // Clicks: a check item is toggled before its click is reported; submenus report nothing;
  // setting a mark is no click.
  gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(item)));
  gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(check)));
  gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(submenu)));
  gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(inner)));
  check->set_checked(true);
  EXPECT_EQ(clicks, (std::vector<std::string>{"plain", "check", "inner"}));
  EXPECT_EQ(marks_seen, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(check->checked());

  // Texts and states change in place; entries taken out stay usable.
  item->set_text("Renamed");
  item->set_enabled(false);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(widget_of(item))), "Renamed");
  EXPECT_FALSE(gtk_widget_get_sensitive(widget_of(item)));
  submenu->remove_all();
  EXPECT_TRUE(submenu->entries().empty());
  ASSERT_TRUE(submenu->append(inner));
  EXPECT_EQ(submenu->entries().size(), 1u);
  EXPECT_FALSE(menu->append(inner)) << "one menu at a time";
  auto first = *(*tray)->create_item("first", "First", true, std::nullopt);
  ASSERT_TRUE(menu->insert(first, 0));
  GtkMenu* native = platform::gtk_menu::native_menu(*menu);
  GList* children = gtk_container_get_children(GTK_CONTAINER(native));
  ASSERT_EQ(g_list_length(children), 4u);
  EXPECT_EQ(children->data, widget_of(first));
  g_list_free(children);
}

// ---- The clear-recent dialog ----

std::vector<GtkMessageDialog*> message_dialogs() {
  std::vector<GtkMessageDialog*> out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      out.push_back(GTK_MESSAGE_DIALOG(w->data));
  g_list_free(windows);
  return out;
}

bool pump_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string button_label(GtkDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

TEST(MessageDialogTest, AsksWithoutBlockingAndAnswersOnceWithTheButtonChosen) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  using platform::DialogAnswer;
  struct Case {
    const char* name;
    std::function<void(GtkDialog*)> act;
    DialogAnswer expected;
  };
  const std::vector<Case> cases = {
      {"Clear",
       [](GtkDialog* d) {
         gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_ACCEPT)));
       },
       DialogAnswer::Confirm},
      {"Cancel",
       [](GtkDialog* d) {
         gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_CANCEL)));
       },
       DialogAnswer::Cancel},
      {"closed", [](GtkDialog* d) { gtk_window_close(GTK_WINDOW(d)); }, DialogAnswer::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DialogAnswer> answers;
    platform::MessageDialogOptions options;
    options.kind = platform::MessageKind::Warning;
    options.title = "Clear recent captures";
    options.message =
        "Delete every screenshot in Recent captures? Files you saved elsewhere "
        "stay. This can't be undone.";
    options.confirm_label = "Clear";
    options.cancel_label = "Cancel";
    ASSERT_TRUE(platform::show_message_dialog(
        options, [&answers](DialogAnswer answer) { answers.push_back(answer); }));
    EXPECT_TRUE(answers.empty()) << "the caller does not wait for the answer";

    ASSERT_TRUE(pump_until([] { return message_dialogs().size() == 1; }));
    GtkMessageDialog* dialog = message_dialogs().front();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Clear recent captures");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr) << "owned by no window";
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_WARNING);
    gchar* secondary = nullptr;
    g_object_get(dialog, "secondary-text", &secondary, nullptr);
    EXPECT_STREQ(secondary, options.message.c_str());
    g_free(secondary);
    EXPECT_EQ(button_label(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT), "Clear");
    EXPECT_EQ(button_label(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL), "Cancel");

    c.act(GTK_DIALOG(dialog));
    ASSERT_TRUE(pump_until([] { return message_dialogs().empty(); }));
    EXPECT_EQ(answers, std::vector<DialogAnswer>{c.expected});
  }
}

}  // namespace
}  // namespace tr::test
