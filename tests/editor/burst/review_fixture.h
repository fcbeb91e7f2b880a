// The fake shell holding a Bursting and the settings, with the review commands registered, and
// stored bursts made of real frame files in a scratch folder: the set-up of the review window's
// guard and command tests. Test thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/bursting.h"
#include "editor/frames_folder.h"
#include "editor/burst/review_commands.h"
#include "settings/prefs.h"
#include "settings/settings.h"
#include "shell/command_table.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::editor::burst {

// A fake shell that gives every window a native handle: its id.
class OwnerApp : public test::FakeApp {
 public:
  std::optional<shell::NativeWindowHandle> dialog_parent(shell::Window& window) override {
    return static_cast<shell::NativeWindowHandle>(window.id());
  }
};

struct ReviewFixture {
  test::ScratchFolder scratch;
  std::filesystem::path shots = scratch.path() / "shots";
  OwnerApp app;
  std::shared_ptr<Bursting> bursting = std::make_shared<Bursting>();
  shell::CommandTable table;

  explicit ReviewFixture(settings::Theme theme = settings::Theme::System) {
    auto s = settings::default_settings();
    s.save_dir = shots;
    s.theme = theme;
    app.manage(std::make_shared<settings::Prefs>(scratch.path() / "settings.json", s));
    app.manage(bursting);
    register_burst_review_commands(table);
    table.freeze();
  }

  // A burst of `count` frames written into the frames folder `name` (frame i holds the text
  // "frame i", its thumbnail the bytes {i, i}), 500 ms apart, stored for review. Answers the
  // frames folder.
  std::filesystem::path store(std::size_t count, const std::string& name = "1-0",
                              std::optional<std::filesystem::path> saved_to = std::nullopt) {
    const auto folder = scratch.path() / "burst" / name;
    std::filesystem::create_directories(folder);
    StoredBurst burst;
    burst.folder = std::make_shared<const FramesFolder>(folder);
    burst.width = 640;
    burst.height = 480;
    burst.saved_to = std::move(saved_to);
    for (std::size_t i = 0; i < count; ++i) {
      const auto path = folder / ("00" + std::to_string(i + 1) + ".png");
      std::ofstream(path) << "frame " << i;
      const auto b = static_cast<std::uint8_t>(i);
      burst.frames.push_back({path, {b, b}, 500 * i});
    }
    **bursting->stored.lock() = std::move(burst);
    return folder;
  }

  bool stored() { return bursting->stored.lock().value()->has_value(); }
};

}  // namespace tr::editor::burst
