// The save folder: the settings' choice as it stands, else Tessarune in the Pictures folder;
// settings that cannot be read count as no choice.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/known_folders.h"
#include "settings/prefs.h"
#include "settings/save_folder.h"
#include "support/capture_test_app.h"

namespace tr::settings {
namespace {

// Dereferences the lookup without a check, so a Pictures folder must exist; the test that uses
// this asserts that first.
std::filesystem::path default_folder() { return *platform::pictures_folder() / "Tessarune"; }

TEST(SaveFolder, IsTheSettingsFolderWhenOneIsSet) {
  test::CaptureTestApp app;
  auto s = settings::default_settings();
  s.save_dir = "/media/usb/shots that may not exist";
  // The settings file need not exist, because the folder is taken from the record held in memory.
  app.manage(std::make_shared<settings::Prefs>("/nonexistent/settings.json", s));
  EXPECT_EQ(*settings::save_folder(app), "/media/usb/shots that may not exist");
}

TEST(SaveFolder, IsTessaruneInPicturesOtherwise) {
  ASSERT_TRUE(platform::pictures_folder());
  test::CaptureTestApp no_settings;
  EXPECT_EQ(*settings::save_folder(no_settings), default_folder());

  test::CaptureTestApp unset;
  unset.manage(std::make_shared<settings::Prefs>("/nonexistent/settings.json", settings::default_settings()));
  EXPECT_EQ(*settings::save_folder(unset), default_folder());

  test::CaptureTestApp broken;
  auto s = settings::default_settings();
  // This folder would be the answer if the record could still be read, so getting the default
  // below shows that it was ignored.
  s.save_dir = "/chosen";
  auto prefs = std::make_shared<settings::Prefs>("/nonexistent/settings.json", s);
  broken.manage(prefs);
  // An exception leaving the callback marks the lock as broken. It is caught here, and from then
  // on current() fails.
  try {
    (void)prefs->read([](const settings::Settings&) -> int { throw std::runtime_error("failed inside"); });
  } catch (const std::runtime_error&) {
  }
  ASSERT_FALSE(prefs->current()) << "the lock is broken";
  EXPECT_EQ(*settings::save_folder(broken), default_folder());
}

}  // namespace
}  // namespace tr::settings
