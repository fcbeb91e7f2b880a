/*
 * Opens the settings window against a fake shell and watches the three ways a requested section
 * travels. A new page finds it in its address, an already open page is sent an event, and a slot
 * in the shared application state holds the latest request. The fixture registers that state and
 * the commands before a test runs. Stored settings are added by just one test, so the others also
 * cover opening without them.
 */
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "fake_app.h"
#include "settings/prefs.h"
#include "settings/settings_window.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

// A shell whose windows are stand-ins that remember how they were asked for.
class WindowApp : public test::FakeApp {
 public:
  // The request is recorded before the window opens under its label, so the length of the list
  // tells how many windows were built.
  Result<shell::Window*> create_window(const shell::WindowSettings& settings) override {
    created.push_back(settings);
    return &open_window(settings.label);
  }
  std::vector<shell::WindowSettings> created;
};

class SettingsWindow : public testing::Test {
 protected:
  SettingsWindow() {
    // With the locale variables unset, the expected English title does not depend on the machine
    // running the test.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.set(name, std::nullopt);
    app::manage_app_state(app, state);
    register_settings_window_commands(table);
  }
  // The text is copied out before the temporary returned by lock() is destroyed.
  std::optional<std::string> slot() { return **state->settings_section.lock(); }
  std::vector<test::Event> section_events() {
    std::vector<test::Event> out;
    for (auto& e : app.events())
      if (e.name == "settings:section") out.push_back(e);
    return out;
  }

  test::ScopedEnv env;
  WindowApp app;
  std::shared_ptr<app::AppState> state = std::make_shared<app::AppState>();
  shell::CommandTable table;
};

TEST_F(SettingsWindow, OpensOneFixedSizeWindowOnThePageWithTheStoredTheme) {
  test::ScratchFolder folder;
  Settings stored;
  stored.theme = Theme::Dark;
  app.manage(std::make_shared<Prefs>(folder.path() / "settings.json", stored));

  open_settings_window(app, std::nullopt);
  ASSERT_EQ(app.created.size(), 1u);
  const auto& s = app.created[0];
  EXPECT_EQ(s.label, "settings");
  EXPECT_EQ(s.url, "settings.html");
  EXPECT_EQ(s.title, "Tessarune Settings");
  EXPECT_EQ(s.width, 820);
  EXPECT_EQ(s.height, 620);
  EXPECT_TRUE(s.center);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.minimizable);
  EXPECT_FALSE(s.maximizable);
  EXPECT_TRUE(s.focus);
  EXPECT_EQ(s.theme, shell::Theme::Dark);
  EXPECT_EQ(slot(), std::nullopt);
  EXPECT_TRUE(section_events().empty());
}

TEST_F(SettingsWindow, ASectionGoesIntoThePageAddressAndTheSlot) {
  open_settings_window(app, "about");
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].url, "settings.html#about");
  EXPECT_EQ(app.created[0].theme, std::nullopt) << "no settings: the desktop's theme";
  EXPECT_EQ(slot(), "about");
  EXPECT_TRUE(section_events().empty()) << "a new page reads its section itself";
}

TEST_F(SettingsWindow, AnOpenWindowIsToldTheSectionAndNeverBuiltTwice) {
  open_settings_window(app, std::nullopt);
  open_settings_window(app, "toolbar");
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_EQ(slot(), "toolbar");
  auto events = section_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "toolbar");

  // Opening without a section also clears the slot, so the earlier "toolbar" does not linger.
  open_settings_window(app, std::nullopt);
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_EQ(slot(), std::nullopt);
  EXPECT_EQ(section_events().size(), 1u) << "no section, no event";
}

// An empty text is still a section: it adds a bare # to the address and fills the slot, unlike
// std::nullopt. Leaving the argument out is a failure.
TEST_F(SettingsWindow, OpenSettingsAtTakesAnyTextAsItIs) {
  auto reply = test::call(table, app, "open_settings_at", R"({"section": ""})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  EXPECT_TRUE(reply.value.is_null());
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].url, "settings.html#");
  EXPECT_EQ(slot(), "");

  EXPECT_EQ(test::call(table, app, "open_settings_at").failure,
            "invalid args `section` for command `open_settings_at`: command open_settings_at "
            "missing required key section");
}

}  // namespace
}  // namespace tr::settings
