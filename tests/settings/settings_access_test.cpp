/*
 * Checks how the rest of the program reads settings through the app, and how a changed record is
 * announced. The readers look up the Prefs managed by the app and fall back to defaults when there
 * is none or its lock is broken. Announcements go to the hook in that Prefs if one is set, and
 * otherwise out as a shell event.
 */
#include "settings/settings_access.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "settings/prefs.h"
#include "settings/settings_change.h"
#include "settings/settings_json.h"
#include "support/fake_app.h"

namespace tr::settings {
namespace {

// The app and the caller share the Prefs, so a test can break its lock after handing it over. The
// path does not exist, which is fine as long as nothing is saved.
std::shared_ptr<Prefs> manage(test::FakeApp& app, Settings settings, SettingsEffects effects = {}) {
  auto prefs = std::make_shared<Prefs>("/nonexistent/settings.json", std::move(settings),
                                       std::vector<ShortcutBinding>{}, std::move(effects));
  app.manage(prefs);
  return prefs;
}

TEST(SettingsAccess, OutputSettingsFallBackWithoutARecord) {
  test::FakeApp app;
  EXPECT_EQ(current_save_format(app), SaveFormat::Png);
  EXPECT_EQ(current_compression(app), Compression::Medium);
  EXPECT_EQ(current_max_file_bytes(app, std::nullopt), std::nullopt);
  // A limit passed by the caller works without a record too. Kilobytes count as 1000 bytes, so 250
  // becomes 250000.
  EXPECT_EQ(current_max_file_bytes(app, 250), 250000u);
  EXPECT_EQ(current_settings_or_defaults(app), default_settings());

  Settings stored;
  stored.save_format = SaveFormat::Jpeg;
  stored.compression = Compression::High;
  stored.max_file_size = 5;
  stored.sound = false;
  auto prefs = manage(app, stored);
  EXPECT_EQ(current_save_format(app), SaveFormat::Jpeg);
  EXPECT_EQ(current_compression(app), Compression::High);
  EXPECT_EQ(current_settings_or_defaults(app), stored);

  // The exception leaves the callback while the record is being written, which breaks the lock;
  // the stored Jpeg choice can then no longer be read.
  try {
    (void)prefs->write_field([](Settings&) { throw std::runtime_error("inside"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(current_save_format(app), SaveFormat::Png) << "a broken lock reads as no record";
  EXPECT_EQ(current_settings_or_defaults(app), default_settings());
}

TEST(SettingsAccess, MaxFileBytesHoldsTheLimitTo10To10000Kilobytes) {
  // The columns are the stored limit, the caller's limit and the expected bytes. The caller's
  // value wins if present, and zero means no limit, so {5, 0} lifts the stored one. Other values
  // are held to the range before conversion: 5 becomes 10 and gives 10000, while 20000 becomes
  // 10000 and gives 10000000.
  const std::vector<std::tuple<std::optional<std::uint32_t>, std::optional<std::uint32_t>,
                               std::optional<std::uint64_t>>>
      table = {
          {5, std::nullopt, 10000},        {std::nullopt, std::nullopt, std::nullopt},
          {0, std::nullopt, std::nullopt}, {250, std::nullopt, 250000},
          {5, 20000, 10000000},            {5, 0, std::nullopt},
          {std::nullopt, 1, 10000},
      };
  for (const auto& [stored, explicit_kb, expected] : table) {
    test::FakeApp app;
    Settings s;
    s.max_file_size = stored;
    manage(app, s);
    EXPECT_EQ(current_max_file_bytes(app, explicit_kb), expected);
  }
}

TEST(EmitSettingsChanged, SendsThePageFormThroughTheHookOrTheShell) {
  Settings s;
  s.theme = Theme::Light;
  {
    // No Prefs is managed here, so there is no hook to call and the event goes out through the
    // shell.
    test::FakeApp app;
    ASSERT_TRUE(emit_settings_changed(app, s).has_value());
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].name, "settings:changed");
    EXPECT_EQ(app.events()[0].payload, settings_to_value(s));
  }
  {
    test::FakeApp app;
    std::vector<std::string> sent;
    SettingsEffects effects;
    effects.emit_settings_changed = [&sent](shell::App&, const std::string& text) { sent.push_back(text); };
    manage(app, Settings{}, effects);
    ASSERT_TRUE(emit_settings_changed(app, s).has_value());
    EXPECT_EQ(sent, std::vector<std::string>{write_settings_json(s).value()});
    EXPECT_TRUE(app.events().empty());

    // The byte 0xff cannot occur in UTF-8, so the record has no text form. The error comes before
    // the hook is called, which is why the count below stays at one.
    s.save_dir = std::filesystem::path("/tmp/\xff");
    EXPECT_EQ(emit_settings_changed(app, s).error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(sent.size(), 1u);
  }
}

}  // namespace
}  // namespace tr::settings
