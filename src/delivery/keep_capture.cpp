#include "delivery/keep_capture.h"

#include "delivery/delivery_state.h"
#include "delivery/recent_open.h"
#include "delivery/save_last_items.h"
#include "library/history.h"
#include "library/history_add.h"
#include "settings/prefs.h"

namespace tr::delivery {

namespace {

// What the agents folder takes of a kept capture: the file, the agents settings at hand-off
// time and the capture's generation.
struct AgentsJob {
  std::filesystem::path file;
  settings::AgentsConfig config;
  std::uint64_t generation = 0;
};

// The agents folder doesn't take copies of captures yet.
void copy_for_agents(shell::App&, const AgentsJob&) {}

}  // namespace

void keep_capture_file(shell::App& app, const DragFile& record) {
  auto state = delivery_state(app);
  if (!state) return;
  bool kept = false;
  bool handed_on = false;  // an earlier call kept this capture and handed it on already
  if (auto held = state->kept_file.lock()) {
    if (**held && (**held)->generation == record.toast_generation) {
      handed_on = (**held)->path.has_value();
      (**held)->path = record.path;
      kept = true;
    }
  }
  if (kept) update_save_last_items(app);
  // The early preparation and a drag or size request can both write the file of one capture;
  // the capture goes to the agents folder and Recent captures once.
  if (kept && !handed_on) {
    std::optional<settings::AgentsConfig> agents;
    if (auto prefs = app.state<settings::Prefs>())
      if (auto read = prefs->read([](const settings::Settings& s) { return s.agents; }))
        agents = *read;
    if (agents && agents->enabled)
      copy_for_agents(app, AgentsJob{record.path, *agents, record.toast_generation});

    const auto folder = belongs_in_recent_captures(record.toast_generation) &&
                                library::keep_history_enabled(app)
                            ? library::history_dir()
                            : std::nullopt;
    if (folder) {
      float scale = 1.0f;
      if (auto held = state->kept_file.lock(); held && **held) scale = (**held)->scale;
      library::start_history_add(app, library::HistoryJob{&app, *folder, record.path, scale});
    }
  }
  if (state->toast_generation.load() != record.toast_generation) return;  // dropped
  if (auto slot = state->drag_slot.lock()) **slot = record;
}

bool belongs_in_recent_captures(std::uint64_t generation) {
  return generation == 0 || generation != reopened_generation().load();
}

}  // namespace tr::delivery
