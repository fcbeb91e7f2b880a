// The tray menu's contents, its record, its re-texting, and what each click does, over a fake
// menu facility and a fake application.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "app/recent_menu.h"
#include "app/tray_menu.h"
#include "delivery/save_last_items.h"
#include "library/history.h"
#include "settings/prefs.h"
#include "settings/settings_file.h"
#include "settings/shortcuts.h"
#include "shell/native_texts.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;
using app::TrayAction;
using app::TrayMenu;
using settings::CaptureMode;
using ActionKind = TrayAction::Kind;

// ---- A menu facility that keeps its entries as plain values ----

using EntryKind = platform::MenuEntry::Kind;

// What every fake entry holds; the tests read it back through fake().
struct FakeData {
  virtual ~FakeData() = default;
  EntryKind entry_kind = EntryKind::Item;
  std::string entry_id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<std::shared_ptr<platform::MenuEntry>> children;

  // Refuses texts with "Bogus" in them, as a facility refuses texts it cannot read.
  Status accelerate(const std::optional<std::string>& t) {
    // Cleared before the text is looked at, so a refused text leaves the entry without an
    // accelerator instead of with its former one. Passing none clears it too, and counts as
    // success.
    accelerator.reset();
    if (t && t->find("Bogus") != std::string::npos) return fail("unknown key");
    accelerator = t;
    return {};
  }
  Status put(std::shared_ptr<platform::MenuEntry> entry, std::size_t position) {
    // A position past the end means the end: inserting at 9 into three children appends. Without
    // the clamp the iterator would point outside the vector.
    position = std::min(position, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    return {};
  }
};

// Serves as plain item, check item and separator alike, with entry_kind telling which. Deriving
// from CheckMenuItem lets the one class convert to each pointer type that FakeTray's item and
// separator functions return.
class FakeItem final : public platform::CheckMenuItem, public FakeData {
 public:
  EntryKind kind() const override { return entry_kind; }
  const std::string& id() const override { return entry_id; }
  void set_text(std::string_view t) override { text = t; }
  void set_enabled(bool e) override { enabled = e; }
  Status set_accelerator(const std::optional<std::string>& t) override { return accelerate(t); }
  // The field is named with its class because this function has the same name and hides it.
  bool checked() const override { return FakeData::checked; }
  void set_checked(bool c) override { FakeData::checked = c; }
};

class FakeSubmenu final : public platform::Submenu, public FakeData {
 public:
  EntryKind kind() const override { return entry_kind; }
  const std::string& id() const override { return entry_id; }
  void set_text(std::string_view t) override { text = t; }
  void set_enabled(bool e) override { enabled = e; }
  Status set_accelerator(const std::optional<std::string>& t) override { return accelerate(t); }
  Status append(std::shared_ptr<platform::MenuEntry> e) override {
    return put(std::move(e), children.size());
  }
  Status insert(std::shared_ptr<platform::MenuEntry> e, std::size_t at) override {
    return put(std::move(e), at);
  }
  void remove_all() override { children.clear(); }
  // The list is a copy but the entries in it are shared: changing an entry changes the menu, while
  // changing the returned list does not.
  std::vector<std::shared_ptr<platform::MenuEntry>> entries() const override { return children; }
};

// Of FakeData only the children are used here; describe() starts from them and prints nothing for
// the menu itself.
class FakeMenu final : public platform::Menu, public FakeData {
 public:
  Status append(std::shared_ptr<platform::MenuEntry> e) override {
    return put(std::move(e), children.size());
  }
  Status insert(std::shared_ptr<platform::MenuEntry> e, std::size_t at) override {
    return put(std::move(e), at);
  }
  void remove_all() override { children.clear(); }
  std::vector<std::shared_ptr<platform::MenuEntry>> entries() const override { return children; }
};

// Nothing is asked of an icon once it exists. The options it was made with are kept in
// FakeTray::icon, where the tests look.
class FakeIcon final : public platform::TrayIcon {};

// Hands out the fake entries in place of a real tray. Only create_item can fail, and only for the
// id in refuse_id; the other functions succeed whatever they are given.
class FakeTray final : public platform::Tray {
 public:
  Result<std::shared_ptr<platform::MenuItem>> create_item(
      const std::string& id, const std::string& text, bool enabled,
      const std::optional<std::string>& accelerator) override {
    if (id == refuse_id) return fail("the item couldn't be made");
    auto item = make_item(EntryKind::Item, id);
    item->text = text;
    item->enabled = enabled;
    (void)item->set_accelerator(accelerator);
    return item;
  }
  Result<std::shared_ptr<platform::CheckMenuItem>> create_check_item(
      const std::string& id, const std::string& text, bool enabled, bool checked,
      const std::optional<std::string>& accelerator) override {
    auto item = make_item(EntryKind::Check, id);
    item->text = text;
    item->enabled = enabled;
    item->set_checked(checked);
    (void)item->set_accelerator(accelerator);
    return item;
  }
  Result<std::shared_ptr<platform::Submenu>> create_submenu(
      const std::string& text, bool enabled,
      const std::vector<std::shared_ptr<platform::MenuEntry>>& entries) override {
    auto submenu = std::make_shared<FakeSubmenu>();
    submenu->entry_kind = EntryKind::Submenu;
    // The number counts the submenus this tray has made, from 1, so it depends on the order of
    // creation and not on the text. describe() leaves these ids out for that reason: a submenu's
    // line holds only its text.
    submenu->entry_id = "submenu-" + std::to_string(++m_submenus);
    submenu->text = text;
    submenu->enabled = enabled;
    submenu->children = entries;
    return submenu;
  }
  Result<std::shared_ptr<platform::MenuEntry>> create_separator() override {
    return make_item(EntryKind::Separator, "");
  }
  Result<std::shared_ptr<platform::Menu>> create_menu(
      const std::vector<std::shared_ptr<platform::MenuEntry>>& entries) override {
    auto menu = std::make_shared<FakeMenu>();
    menu->children = entries;
    return menu;
  }
  Result<std::unique_ptr<platform::TrayIcon>> create_icon(platform::TrayIconOptions o) override {
    // Kept whole, so a test can inspect the picture, tooltip and menu, and can call on_menu_event
    // itself to play the platform's part in a click.
    icon = std::move(o);
    return std::unique_ptr<platform::TrayIcon>(std::make_unique<FakeIcon>());
  }

  std::string refuse_id;
  std::optional<platform::TrayIconOptions> icon;

 private:
  static std::shared_ptr<FakeItem> make_item(EntryKind kind, const std::string& id) {
    auto item = std::make_shared<FakeItem>();
    item->entry_kind = kind;
    item->entry_id = id;
    return item;
  }
  int m_submenus = 0;
};

// One line per entry, indented by depth: kind, id, text, state and accelerator.
void describe(const std::vector<std::shared_ptr<platform::MenuEntry>>& entries, int depth,
              bool texts, std::ostringstream& out) {
  for (const auto& entry : entries) {
    // A cast sideways, from the platform's interface to the data the fake class also inherits.
    // Being a cast to a reference, it throws std::bad_cast for an entry that is not one of the
    // fakes.
    const auto& e = dynamic_cast<const FakeData&>(*entry);
    // With texts off, ids, marks, states and accelerators are still written, so two descriptions
    // taken in different languages can be compared as equal strings.
    const std::string text = texts ? e.text : "";
    out << std::string(depth * 2, ' ');
    switch (e.entry_kind) {
      // The continue belongs to the for loop, so a separator skips the state, the accelerator and
      // the second line end. The other cases break out of the switch and go on to them.
      case EntryKind::Separator: out << "---\n"; continue;
      case EntryKind::Submenu: out << "> " << text; break;
      case EntryKind::Check:
        out << "[" << (e.checked ? "x" : " ") << "] " << e.entry_id << " " << text;
        break;
      case EntryKind::Item: out << e.entry_id << " " << text; break;
    }
    if (!e.enabled) out << " (disabled)";
    if (e.accelerator) out << " <" << *e.accelerator << ">";
    out << "\n";
    // The children follow their submenu's own line, two spaces further in: delay-3 stands at depth
    // 1 and so starts with two spaces.
    if (e.entry_kind == EntryKind::Submenu) describe(e.children, depth + 1, texts, out);
  }
}

std::string describe(const platform::Menu& menu, bool texts = true) {
  std::ostringstream out;
  describe(dynamic_cast<const FakeMenu&>(menu).children, 0, texts, out);
  return out.str();
}

// Takes any of the record's pointers, be it an item, a check item or a submenu. The reference
// shares no ownership, so the entry must be kept alive by the menu or the record while it is used.
template <class Entry>
FakeData& fake(const std::shared_ptr<Entry>& entry) {
  return dynamic_cast<FakeData&>(*entry);
}

// Tests arrange what the menu reads, such as preferences, the data folder or the language, before
// they call build(), because build() also fills the recent submenu. Afterwards m_menu is the
// record to inspect, and clicks are played by passing an entry's id to on_tray_menu_event.
class TrayMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // English, whatever the machine's locale says.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
      m_env.set(name, std::nullopt);
    m_tray = std::make_shared<FakeTray>();
  }
  // The setter is registered without naming an app, so it would outlast this test's app and menu.
  // Taking it away keeps a later test from reaching entries that are gone.
  void TearDown() override { delivery::set_save_last_items_setter(nullptr); }

  void build() {
    auto built = app::build_tray_menu(m_app, m_tray);
    ASSERT_TRUE(built) << built.error();
    app::refresh_recent_menu(m_app);
    // The record is fetched from the app's state and not from the build's result. A successful
    // build leaves it there; a failed one leaves none, as the test with the refused item checks.
    m_menu = m_app.state<TrayMenu>();
    ASSERT_TRUE(m_menu);
  }
  // Manages Prefs over a settings file at `path` holding the defaults.
  std::shared_ptr<settings::Prefs> manage_prefs(const std::filesystem::path& path) {
    auto prefs = std::make_shared<settings::Prefs>(path, settings::default_settings());
    m_app.manage(prefs);
    return prefs;
  }

  // Members are destroyed in reverse order, so the menu record and the tray are released before
  // the app, and the environment object goes last.
  ScopedEnv m_env;
  FakeApp m_app;
  std::shared_ptr<FakeTray> m_tray;
  std::shared_ptr<TrayMenu> m_menu;
};

TEST_F(TrayMenuTest, BuildsTheMenuInOrderWithItsIdsTextsStatesAndAccelerators) {
  build();
  EXPECT_EQ(describe(*m_menu->menu),
            "region Capture region\n"
            "window Capture window\n"
            "full Capture full screen\n"
            "> Capture after a delay\n"
            "  delay-3 In 3 seconds\n"
            "  delay-5 In 5 seconds\n"
            "  delay-10 In 10 seconds\n"
            "---\n"
            "save-last Save last screenshot (disabled)\n"
            "save-last-to Save last screenshot to\u2026 (disabled)\n"
            "> Recent captures\n"
            "  recent-none No recent captures yet (disabled)\n"
            "  ---\n"
            "  [x] recent-keep Keep recent captures\n"
            "  recent-clear Clear recent captures\u2026 (disabled)\n"
            "folder Open save folder\n"
            "sync Sync\u2026\n"
            "settings Settings\u2026 <CmdOrCtrl+,>\n"
            "---\n"
            "check-updates Check for updates\u2026\n"
            "about About Tessarune\n"
            "quit Quit Tessarune <CmdOrCtrl+Q>\n");

  // The record holds the menu's own entries, and the texts to re-text in their fixed order.
  EXPECT_EQ(m_menu->region_item->id(), "region");
  EXPECT_EQ(m_menu->keep_item->id(), "recent-keep");
  EXPECT_EQ(m_menu->clear_item->id(), "recent-clear");
  // This order is the record's, not the menu's: check-updates comes before sync here but after it
  // in the menu. The keep item and the two submenus are not in the list, though a language change
  // re-texts them as well.
  std::vector<std::string> ids;
  for (const auto& [item, english] : m_menu->texts) ids.push_back(item->id() + "=" + english);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "region=Capture region", "window=Capture window", "full=Capture full screen",
                     "delay-3=In 3 seconds", "delay-5=In 5 seconds", "delay-10=In 10 seconds",
                     "save-last=Save last screenshot", "save-last-to=Save last screenshot to\u2026",
                     "recent-clear=Clear recent captures\u2026", "folder=Open save folder",
                     "check-updates=Check for updates\u2026", "sync=Sync\u2026",
                     "settings=Settings\u2026", "about=About Tessarune", "quit=Quit Tessarune"}));
  // The slot stays empty until an update is ready; only then does the menu get a restart item.
  EXPECT_FALSE(**m_menu->restart_slot.lock());
}

TEST_F(TrayMenuTest, TheRecentSubmenuFollowsKeepHistory) {
  ScratchFolder folder;
  auto prefs = manage_prefs(folder.path() / "settings.json");
  // The default settings leave the item checked, so keep_history is turned off before build(). A
  // menu that never read the preferences would then show the wrong mark.
  auto off = settings::default_settings();
  off.keep_history = false;
  ASSERT_TRUE(prefs->store(off, false));
  build();
  EXPECT_FALSE(m_menu->keep_item->checked()) << "the rebuild replaces the mark set at build time";
}

TEST_F(TrayMenuTest, TheRecentSubmenuListsTheNewestTenOfTheIndex) {
  ScratchFolder data;
  // Set before build(), whose refresh has to find the index saved below in this scratch folder and
  // not in the user's own data.
  m_env.set("XDG_DATA_HOME", data.path().string());
  const test::ScopedZone utc("UTC0");  // the labels' dates, whatever the machine's zone
  const auto folder = data.path() / "com.dravel.tessarune" / "history";
  std::filesystem::create_directories(folder);
  std::vector<library::Capture> list;
  // Twelve captures are two more than the submenu shows. Times fall by one per step, so index 0 is
  // the newest, and the ids end in A to L. Widths run from 10 to 21, which ties each label to its
  // capture: the line for i = 3 must show 13 × 5.
  for (int i = 0; i < 12; ++i) {
    library::Capture c;
    c.id = std::string(21, 'a') + static_cast<char>('A' + i);
    c.created_at = 1000000 - i;  // 1970-01-01: labelled with its date
    c.width = 10 + i;
    c.height = 5;
    list.push_back(c);
  }
  ASSERT_TRUE(library::save_history_index(folder, list));
  build();
  const std::string menu = describe(*m_menu->menu);
  const auto from = menu.find("> Recent captures\n");
  ASSERT_NE(from, std::string::npos);
  std::istringstream lines(menu.substr(from));
  std::vector<std::string> submenu;
  // Fourteen lines are the heading, ten captures, the separator, Keep and Clear. The size is
  // tested after getline, so a fifteenth line is read but not kept.
  for (std::string line; std::getline(lines, line) && submenu.size() < 14;) submenu.push_back(line);
  ASSERT_EQ(submenu.size(), 14u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(submenu[1 + i].rfind("  recent:" + list[i].id + " 1970-01-01 ", 0), 0u) << submenu[1 + i];
    EXPECT_NE(submenu[1 + i].find(" \u00b7 " + std::to_string(10 + i) + " \u00d7 5"),
              std::string::npos) << submenu[1 + i];
    EXPECT_EQ(submenu[1 + i].find("(disabled)"), std::string::npos);
  }
  EXPECT_EQ(submenu[11], "  ---");
  EXPECT_EQ(submenu[12], "  [x] recent-keep Keep recent captures");
  EXPECT_EQ(submenu[13], "  recent-clear Clear recent captures\u2026");

  // Emptied, the same submenu shows the disabled placeholder and a disabled Clear.
  std::filesystem::remove_all(folder);
  // Called on the test's own thread, the refresh has rebuilt the submenu by the time it returns,
  // so no posted work has to be run before the menu is read.
  app::refresh_recent_menu(m_app);
  EXPECT_NE(describe(*m_menu->menu)
                .find("> Recent captures\n"
                      "  recent-none No recent captures yet (disabled)\n"
                      "  ---\n"
                      "  [x] recent-keep Keep recent captures\n"
                      "  recent-clear Clear recent captures\u2026 (disabled)\n"),
            std::string::npos);
}

TEST_F(TrayMenuTest, AFailingEntryFailsTheBuildWithItsSentence) {
  // The refused item is the last one in the menu. Even so the build as a whole must fail, pass on
  // the facility's sentence unchanged and leave no record in the app.
  m_tray->refuse_id = "quit";
  auto built = app::build_tray_menu(m_app, m_tray);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the item couldn't be made");
  EXPECT_FALSE(m_app.state<TrayMenu>());
}

TEST_F(TrayMenuTest, TheIconCarriesThePictureTooltipAndMenuAndReportsClicks) {
  build();
  // The menu comes first, because the icon is given the very menu object that the record holds.
  ASSERT_TRUE(app::build_tray_icon(m_app));
  ASSERT_TRUE(m_tray->icon);
  const auto& icon = *m_tray->icon;
  EXPECT_EQ(icon.id, "main");
  EXPECT_EQ(icon.tooltip, "Tessarune");
  EXPECT_EQ(icon.image.width, 44u);
  EXPECT_EQ(icon.image.height, 44u);
  // 44 × 44 pixels of four bytes each make 7744.
  EXPECT_EQ(icon.image.pixels.size(), 7744u);
  EXPECT_EQ(icon.menu, m_menu->menu);
  // Corners are clear, the middle is drawn.
  EXPECT_EQ(icon.image.pixels[3], 0);
  // Row 22, column 22 is pixel 22 × 44 + 22 = 990; its alpha is the fourth byte, at 990 × 4 + 3 =
  // 3963. In the same way byte 3 above is the alpha of the top left pixel.
  EXPECT_EQ(icon.image.pixels[(22 * 44 + 22) * 4 + 3], 255);
  icon.on_menu_event("quit");
  EXPECT_EQ(m_app.exit_code, 0);
}

TEST_F(TrayMenuTest, ClickedIdsMapToTheirActions) {
  // These helpers set only the fields that belong to their kind of action and leave the others at
  // TrayAction's defaults, so the table below states each expectation in full.
  auto capture = [](CaptureMode mode) {
    TrayAction a;
    a.kind = ActionKind::Capture;
    a.mode = mode;
    return a;
  };
  auto delayed = [](std::uint32_t seconds) {
    TrayAction a;
    a.kind = ActionKind::DelayedCapture;
    a.mode = CaptureMode::Region;
    a.seconds = seconds;
    return a;
  };
  auto simple = [](ActionKind kind) {
    TrayAction a;
    a.kind = kind;
    return a;
  };
  auto save = [](bool choose) {
    TrayAction a;
    a.kind = ActionKind::SaveLast;
    a.choose = choose;
    return a;
  };
  // Whatever follows the colon is the capture's id, taken as it stands: "recent:" alone still
  // gives OpenRecent, with an empty id, while "recent" without the colon is ignored.
  auto recent = [](std::string id) {
    TrayAction a;
    a.kind = ActionKind::OpenRecent;
    a.capture_id = std::move(id);
    return a;
  };
  // The about entry is the settings window opened at a section, so it shares its kind with
  // settings. The update check names the same section but has a kind of its own.
  auto settings = [](ActionKind kind, std::optional<std::string> section) {
    TrayAction a;
    a.kind = kind;
    a.section = std::move(section);
    return a;
  };
  const std::vector<std::pair<std::string, TrayAction>> cases = {
      {"region", capture(CaptureMode::Region)},
      {"window", capture(CaptureMode::Window)},
      {"full", capture(CaptureMode::Full)},
      {"delay-3", delayed(3)},
      {"delay-5", delayed(5)},
      {"delay-10", delayed(10)},
      {"save-last", save(false)},
      {"save-last-to", save(true)},
      {"recent:2024-05-01T10-00-00-abc", recent("2024-05-01T10-00-00-abc")},
      {"recent:", recent("")},
      {"recent-keep", simple(ActionKind::KeepRecent)},
      {"recent-clear", simple(ActionKind::ClearRecent)},
      {"folder", simple(ActionKind::OpenFolder)},
      {"sync", simple(ActionKind::OpenSync)},
      {"settings", settings(ActionKind::OpenSettings, std::nullopt)},
      {"about", settings(ActionKind::OpenSettings, "about")},
      {"check-updates", settings(ActionKind::CheckUpdates, "about")},
      {"restart-update", simple(ActionKind::RestartUpdate)},
      {"quit", simple(ActionKind::Quit)},
      // Compared whole: nothing else is an action.
      {"recent-none", simple(ActionKind::Ignore)},
      {"submenu-1", simple(ActionKind::Ignore)},
      {"", simple(ActionKind::Ignore)},
      {"Quit", simple(ActionKind::Ignore)},
      {"quit ", simple(ActionKind::Ignore)},
      {"delay-30", simple(ActionKind::Ignore)},
      {"recent", simple(ActionKind::Ignore)},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(app::tray_action_for(id), expected) << id;
}

TEST_F(TrayMenuTest, IgnoredClicksAndARestartWithNoUpdateDoNothing) {
  build();
  // Capturing starts after build(), so only what the clicks write is held against them.
  StderrCapture log;
  for (const char* id : {"recent-none", "submenu-1", "restart-update"})
    app::on_tray_menu_event(m_app, id);
  EXPECT_EQ(m_app.posted_count(), 0u);
  EXPECT_FALSE(m_app.exit_code);
  EXPECT_TRUE(m_app.built().empty());
  EXPECT_EQ(log.text(), "");
}

TEST_F(TrayMenuTest, QuitExitsWithZeroAndSyncOpensItsWindow) {
  build();
  app::on_tray_menu_event(m_app, "sync");
  // The window is there as soon as the call returns; nothing posted has to be run first.
  ASSERT_EQ(m_app.built().size(), 1u);
  const auto& sync = m_app.built()[0];
  EXPECT_EQ(sync.label, "sync");
  EXPECT_EQ(sync.url, "sync.html");
  EXPECT_EQ(sync.title, "Sync");
  EXPECT_EQ(sync.width, 480);
  EXPECT_EQ(sync.height, 600);
  EXPECT_FALSE(m_app.exit_code);

  app::on_tray_menu_event(m_app, "quit");
  EXPECT_EQ(m_app.exit_code, 0);
}

TEST_F(TrayMenuTest, ACaptureFromTheTrayIsPostedOnlyAfterItsPause) {
  build();
  // Taken before the click, so the measured time includes the whole pause and a slow machine can
  // only make it longer. The steady clock also keeps a change of the system's time from spoiling
  // the result.
  const auto clicked = std::chrono::steady_clock::now();
  app::on_tray_menu_event(m_app, "region");
  EXPECT_EQ(m_app.posted_count(), 0u) << "the capture waits on a thread of its own";
  // The post is waited for but not run, so the test sees when the capture would begin without
  // beginning one.
  ASSERT_TRUE(m_app.wait_for_post());
  EXPECT_GE(std::chrono::steady_clock::now() - clicked, 400ms);
}

TEST_F(TrayMenuTest, KeepRecentStoresTheToggledStateOrFallsBackToTheStoredOne) {
  struct Case {
    const char* name;
    bool writable;
    bool expected_mark;
    std::string expected_log;
  };
  for (const Case& c : {Case{"written", true, false, ""},
                        Case{"unwritable", false, true, "Couldn't save settings: "}}) {
    SCOPED_TRACE(c.name);
    // Each case has its own app, tray and folder, so settings stored by the first cannot decide
    // the second. The fixture's own app and tray stay unused; only its language setup matters
    // here.
    FakeApp app;
    auto tray = std::make_shared<FakeTray>();
    ScratchFolder folder;
    // A file where the settings folder should be makes every save fail, even for root.
    write_text(folder.path() / "not-a-folder", "");
    const auto path = c.writable ? folder.path() / "settings.json"
                                 : folder.path() / "not-a-folder" / "settings.json";
    app.manage(std::make_shared<settings::Prefs>(path, settings::default_settings()));
    ASSERT_TRUE(app::build_tray_menu(app, tray));
    app::refresh_recent_menu(app);
    auto menu = app.state<TrayMenu>();
    // Both cases have to start from a set mark, or the unwritable one could not show that it came
    // back.
    ASSERT_TRUE(menu->keep_item->checked());

    StderrCapture log;
    menu->keep_item->set_checked(false);  // the click toggles the mark before it is reported
    app::on_tray_menu_event(app, "recent-keep");
    // The writer ends by refreshing the submenu, which posts its rebuild here.
    ASSERT_TRUE(app.wait_for_post());
    // The condition holds from the start, as there is nothing further to wait for: the line above
    // has already seen the rebuild arrive in the queue.
    ASSERT_TRUE(app.run_posted_until([] { return true; }));
    // When the save fails, the click has left the mark off and the rebuild must set it again from
    // the stored value, which is still true. When it succeeds, mark and stored value are both
    // false.
    EXPECT_EQ(menu->keep_item->checked(), c.expected_mark);
    auto stored = app.state<settings::Prefs>()->current();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->keep_history, c.expected_mark);
    const std::string text = log.text();
    if (c.expected_log.empty()) {
      EXPECT_EQ(text, "");
      // Read again from the file, because current() alone would not show that the change had
      // reached the disk.
      EXPECT_EQ(settings::load_settings(path).keep_history, false);
    } else {
      // Searched for and not compared whole, since the cause of the failure follows the colon.
      EXPECT_NE(text.find("[tessarune] ERROR " + c.expected_log), std::string::npos) << text;
      // A path below a plain file counts as not found, so exists() answers false here and does not
      // throw.
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Done in the loop because this case's app and menu go at the end of the pass, while TearDown
    // runs only after both cases.
    delivery::set_save_last_items_setter(nullptr);
  }
}

TEST_F(TrayMenuTest, UpdateReadyPutsOneRestartItemAtTheTopAndRetextsIt) {
  build();
  // This starts the listening, so it has to come before the first emit.
  app::on_update_ready(m_app);
  m_app.emit("update:ready", "1.2.0");
  // The built menu has 15 top-level entries, with each submenu and separator counting as one, so
  // 16 means that exactly one was added. The item arrives through posted work, hence the wait.
  ASSERT_TRUE(m_app.run_posted_until([&] { return m_menu->menu->entries().size() == 16; }));
  // entries() returns a temporary list, but the reference outlives it because the menu shares
  // ownership of the entry. The checks below depend on this: they see the new texts only if the
  // same item is re-texted and not replaced.
  auto& first = fake(m_menu->menu->entries().front());
  EXPECT_EQ(first.entry_id, "restart-update");
  EXPECT_EQ(first.text, "Restart to update to 1.2.0");
  EXPECT_TRUE(first.enabled);
  EXPECT_FALSE(first.accelerator);
  EXPECT_EQ(fake(m_menu->menu->entries()[1]).entry_id, "region");

  m_app.emit("update:ready", "1.3.0");
  ASSERT_TRUE(m_app.run_posted_until([&] { return first.text == "Restart to update to 1.3.0"; }));
  EXPECT_EQ(m_menu->menu->entries().size(), 16u);
  EXPECT_EQ((**m_menu->restart_slot.lock())->version, "1.3.0");

  // A payload that is not a text names no version.
  m_app.emit("update:ready", 42);
  // The sentence is kept and its version left empty, so the text ends in the space after "to".
  ASSERT_TRUE(m_app.run_posted_until([&] { return first.text == "Restart to update to "; }));
  EXPECT_EQ(m_menu->menu->entries().size(), 16u);
}

TEST_F(TrayMenuTest, ALanguageChangeRetextsEveryTextButNothingElse) {
  std::string language = "de";
  // The reader holds the variable by reference, so assigning to it later changes the setting
  // without registering a new reader.
  shell::set_language_setting_reader(m_app, [&language] { return std::optional(language); });
  build();
  EXPECT_EQ(fake(m_menu->region_item).text, "Bereich aufnehmen");
  // Called directly and not through the event, so the item is in place on return and no posted
  // work has to be run.
  app::show_restart_to_update(m_app, "2.0.0");
  auto& restart = fake(m_menu->menu->entries().front());
  EXPECT_EQ(restart.text, "Neu starten, um auf 2.0.0 zu aktualisieren");
  // An accelerator and a cleared mark that a fresh build would not give. If the language change
  // rebuilt the menu instead of re-texting it, both would be lost and the comparison at the end
  // would fail.
  ASSERT_TRUE(m_menu->region_item->set_accelerator("Ctrl+Shift+S"));
  m_menu->keep_item->set_checked(false);
  const std::string states = describe(*m_menu->menu, false);

  language = "es";
  shell::retranslate_native_ui(m_app);
  for (const auto& [item, english] : m_menu->texts)
    EXPECT_EQ(fake(item).text, shell::native_text_in("es", english)) << english;
  // Written out because the loop takes its expectations from native_text_in: if that gave back the
  // English, both sides there could still agree.
  EXPECT_EQ(fake(m_menu->region_item).text, "Capturar región");
  EXPECT_EQ(fake(m_menu->delay_menu).text, shell::native_text_in("es", "Capture after a delay"));
  EXPECT_EQ(fake(m_menu->recent_menu).text, shell::native_text_in("es", "Recent captures"));
  EXPECT_EQ(fake(m_menu->keep_item).text, shell::native_text_in("es", "Keep recent captures"));
  EXPECT_EQ(restart.text, "Reiniciar para actualizar a 2.0.0");
  EXPECT_EQ(describe(*m_menu->menu, false), states) << "ids, marks, states and accelerators stay";
}

TEST_F(TrayMenuTest, CaptureShortcutsAndTheLastCaptureReachTheirItems) {
  build();
  auto binding = [](CaptureMode mode) {
    settings::ShortcutBinding b;
    b.mode = mode;
    return b;
  };
  // Reads the three items anew at each call, in the order region, window, full, which is the order
  // of the expected lists.
  auto accelerators = [&] {
    return std::vector<std::optional<std::string>>{fake(m_menu->region_item).accelerator,
                                                   fake(m_menu->window_item).accelerator,
                                                   fake(m_menu->full_item).accelerator};
  };
  using Texts = std::vector<std::optional<std::string>>;
  // Shortcuts name keys by their codes, and the menu gets its own spelling: Control+Shift+KeyS
  // becomes Ctrl+Shift+S, while Alt+PrintScreen needs no change.
  settings::Shortcuts shortcuts{"Control+Shift+KeyS", "Alt+PrintScreen", std::nullopt};
  settings::refresh_tray_accelerators(m_app, shortcuts,
                                 {binding(CaptureMode::Region), binding(CaptureMode::Window)});
  EXPECT_EQ(accelerators(), (Texts{"Ctrl+Shift+S", "Alt+PrintScreen", std::nullopt}));

  // A mode without a binding shows nothing; a text the menu cannot read leaves none.
  shortcuts = {"Control+KeyBogus", "Alt+PrintScreen", "Shift+PrintScreen"};
  // Region held Ctrl+Shift+S until now, so its empty result shows that the old accelerator is not
  // left behind. Full has a shortcut this time but still no binding, and stays empty.
  settings::refresh_tray_accelerators(m_app, shortcuts,
                                 {binding(CaptureMode::Region), binding(CaptureMode::Window)});
  EXPECT_EQ(accelerators(), (Texts{std::nullopt, "Alt+PrintScreen", std::nullopt}));

  auto state = std::make_shared<app::AppState>();
  app::manage_app_state(m_app, state);
  auto save_items = [&] {
    return std::make_pair(fake(m_menu->save_last_item).enabled,
                          fake(m_menu->save_last_to_item).enabled);
  };
  **state->kept_file.lock() = delivery::KeptFile{std::filesystem::path("/tmp/kept.png")};
  // The update reads kept_file and changes the items through posted work, so the new value is
  // stored first and the result waited for. The test never creates the picture itself: both items
  // follow whether a kept file is named.
  delivery::update_save_last_items(m_app);
  ASSERT_TRUE(m_app.run_posted_until([&] { return save_items() == std::make_pair(true, true); }));
  **state->kept_file.lock() = std::nullopt;
  delivery::update_save_last_items(m_app);
  // Waiting for the pair makes sure that the two items are switched off together, back to the
  // state they were built in.
  ASSERT_TRUE(m_app.run_posted_until([&] { return save_items() == std::make_pair(false, false); }));
}

}  // namespace
}  // namespace tr::test
