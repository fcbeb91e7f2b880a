/*
 * Keeps one process-wide setter behind a mutex and has the main thread call it with whether the
 * kept file has a path.
 */
#include "delivery/save_last_items.h"

#include <memory>
#include <mutex>

#include "delivery/delivery_state.h"

namespace tr::delivery {

namespace {

std::mutex g_mutex;
std::shared_ptr<SaveLastItemsSetter> g_setter;

std::shared_ptr<SaveLastItemsSetter> current_setter() {
  std::lock_guard lock(g_mutex);
  // Callers get a shared copy, so the setter runs without g_mutex held and outlives a replacement
  // made meanwhile.
  return g_setter;
}

}  // namespace

void set_save_last_items_setter(SaveLastItemsSetter setter) {
  std::lock_guard lock(g_mutex);
  // An empty function is stored as null, which turns updates off.
  g_setter = setter ? std::make_shared<SaveLastItemsSetter>(std::move(setter)) : nullptr;
}

void update_save_last_items(shell::App& app) {
  if (!current_setter()) return;
  app.post_main([&app] {
    auto setter = current_setter();
    if (!setter) return;
    // Without delivery state or a usable lock the items end up disabled.
    bool kept = false;
    if (auto state = delivery_state(app))
      if (auto file = state->kept_file.lock()) kept = **file && (**file)->path.has_value();
    (*setter)(kept);
  });
}

}  // namespace tr::delivery
