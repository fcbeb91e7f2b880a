/*
 * Builds the burst review window on the main thread and lets another thread replace an open one
 * and wait for the outcome. open_burst_review closes the old window, posts the build to the main
 * loop and blocks on a future for its result. Called on the main thread, it would block the very
 * loop that has to run the build.
 */
#include "editor/burst/review_window.h"

#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "capture/delay.h"
#include "editor/burst/burst_controls.h"
#include "settings/prefs.h"
#include "shell/native_texts.h"
#include "shell/window_helpers.h"

namespace tr::editor::burst {

std::optional<shell::Theme> window_theme(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return std::nullopt;
  auto theme = prefs->read([](const settings::Settings& s) { return s.theme; });
  if (!theme || *theme == settings::Theme::System) return std::nullopt;
  return *theme == settings::Theme::Dark ? shell::Theme::Dark : shell::Theme::Light;
}

Result<shell::Window*> build_burst_review(shell::App& app, Bursting& bursting,
                                          const ShowDialog& show) {
  // The window answers for the burst stored as it is built, and for no later one.
  std::weak_ptr<const FramesFolder> shown;
  // A failed lock or no burst leaves `shown` empty, and the destroyed handler then drops nothing.
  if (auto stored = bursting.stored.lock(); stored && **stored) shown = (**stored)->folder;

  shell::WindowSettings s;
  s.label = kBurstReviewLabel;
  s.url = "burst.html";
  s.title = shell::translate_native_text(app, "Burst");
  s.width = kReviewWidth;
  s.height = kReviewHeight;
  s.min_width = kReviewMinWidth;
  s.min_height = kReviewMinHeight;
  s.center = true;
  s.theme = window_theme(app);
  auto made = app.create_window(s);
  if (!made) return made;
  shell::Window* window = *made;
  // The handlers own copies of `shown` and `show` but only refer to `app` and `bursting`, which
  // must outlive the window.
  window->on_close_requested([&app, &bursting, shown, show] {
    return on_burst_review_event(app, bursting, ReviewEvent::CloseRequested, shown, show);
  });
  window->on_destroyed([&app, &bursting, shown, show] {
    (void)on_burst_review_event(app, bursting, ReviewEvent::Destroyed, shown, show);
  });
  return window;
}

void open_burst_review(shell::App& app, Bursting& bursting) {
  // Starts as a failure, so a refused post_main needs no assignment of its own.
  Status built = fail("the program is closing");
  {
    std::lock_guard rebuilding(capture::window_rebuild_lock());
    // Has to come before the build, which fails while a window with this label is open.
    shell::close_window_and_wait(app, kBurstReviewLabel);
    auto done = std::make_shared<std::promise<Status>>();
    std::future<Status> answer = done->get_future();
    // A task the loop drops destroys its promise, which ends the wait as well.
    if (app.post_main([&app, &bursting, done] {
          auto made = build_burst_review(app, bursting);
          // Only success or the error text crosses back to the waiting thread, not the window
          // pointer.
          done->set_value(made ? Status{} : Status{fail(made.error())});
        })) {
      try {
        built = answer.get();
      } catch (const std::future_error&) {
        // dropped with the loop
      }
    }
  }
  if (built) return;
  log::error("tessarune_lib::burst", "The burst couldn't be shown: {}", built.error());
  close_burst_review(app, bursting);
}

}  // namespace tr::editor::burst
