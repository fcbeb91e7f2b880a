// The set-up of the Send-to tests: a private XDG data home and data folders where the test
// installs desktop entries, a settings file with its holder managed by a fake shell, and the
// Send-to commands in a frozen table. Test thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "delivery/send_commands.h"
#include "settings/prefs.h"
#include "settings/settings_file.h"
#include "settings/settings_reader.h"
#include "support/command_call.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::test {

class SendFixture : public testing::Test {
 protected:
  SendFixture() {
    std::filesystem::create_directories(user_apps);
    std::filesystem::create_directories(shared_apps);
    // Picture files are recognised through the MIME database of the data folders.
    std::filesystem::create_directories(scratch.path() / "more");
    std::filesystem::create_directory_symlink("/usr/share/mime", scratch.path() / "more" / "mime");
    env.set("XDG_DATA_HOME", (scratch.path() / "home").string());
    env.set("XDG_DATA_DIRS",
            (scratch.path() / "shared").string() + ":" + (scratch.path() / "more").string());
    delivery::register_send_commands(table);
    table.freeze();
  }

  // A desktop entry that starts a program every machine has.
  static std::string entry(const std::string& name, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true %U\n" + extra;
  }
  std::filesystem::path install(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    write_text(file, text);
    return file;
  }

  // Saves the record and manages its holder; a later call stores the record in that holder.
  void load(settings::Settings stored = settings::Settings{}) {
    if (prefs) {
      ASSERT_TRUE(prefs->write_field([&stored](settings::Settings& s) { s = stored; }));
      return;
    }
    ASSERT_TRUE(settings::save_settings_file(settings_path, stored).has_value());
    prefs = std::make_shared<settings::Prefs>(settings_path, stored);
    app.manage(prefs);
  }
  void load(std::vector<settings::SendEntry> apps) {
    settings::Settings stored;
    stored.send_apps = std::move(apps);
    load(std::move(stored));
  }
  // Breaks the settings lock the way a failing task does.
  void break_settings_lock() {
    try {
      (void)prefs->read([](const settings::Settings&) -> int { throw 1; });
    } catch (int) {
    }
  }

  Reply call(const std::string& command, std::string_view body = "{}") {
    return test::call(table, app, command, body);
  }
  settings::Settings on_disk() {
    return settings::parse_settings_text(read_text(settings_path)).value();
  }
  std::size_t changed_events() {
    std::size_t count = 0;
    for (const auto& event : app.events()) count += event.name == "settings:changed";
    return count;
  }

  static settings::SendEntry builtin(const std::string& id, bool hidden = false,
                                     bool removed = false) {
    settings::SendEntry e;
    e.id = id;
    e.hidden = hidden;
    e.removed = removed;
    return e;
  }
  static settings::SendEntry added(const std::string& id, const std::string& name,
                                   const std::filesystem::path& path, bool hidden = false) {
    settings::SendEntry e;
    e.id = id;
    e.name = name;
    e.path = path;
    e.hidden = hidden;
    return e;
  }

  ScratchFolder scratch;
  ScopedEnv env;
  std::filesystem::path user_apps = scratch.path() / "home" / "applications";
  std::filesystem::path shared_apps = scratch.path() / "shared" / "applications";
  std::filesystem::path settings_path = scratch.path() / "settings.json";
  shell::CommandTable table;
  FakeApp app;
  std::shared_ptr<settings::Prefs> prefs;
};

}  // namespace tr::test
