#include "capture/delay.h"

#include <future>
#include <optional>
#include <stop_token>
#include <thread>

#include "capture/capture_trigger.h"
#include "shell/window_helpers.h"

namespace tr::capture {

namespace {

using namespace std::chrono_literals;

// The display under the pointer, else the primary display, else none.
std::optional<shell::Display> countdown_display(shell::App& app) {
  if (auto pointer = app.pointer_position()) {
    if (auto display = app.display_at(pointer->first, pointer->second)) return display;
  }
  for (const shell::Display& display : app.displays())
    if (display.primary) return display;
  return std::nullopt;
}

// On the blocking pool: replaces the old countdown window once it is gone. The new window is
// built on the main thread while this task still holds the rebuild lock.
void rebuild_countdown_window(shell::App& app, CountdownFlag flag, CountdownSpot spot,
                              std::uint32_t seconds) {
  std::lock_guard rebuilding(window_rebuild_lock());
  shell::close_window_and_wait(app, kCountdownLabel);
  auto built = std::make_shared<std::promise<void>>();
  std::future<void> done = built->get_future();
  // A task the loop drops destroys its promise, which ends the wait as well.
  if (!app.post_main([&app, flag, spot, seconds, built = std::move(built)] {
        open_countdown_window(app, flag, spot, seconds);
        built->set_value();
      }))
    return;
  done.wait();
}

}  // namespace

bool cancel_running_countdown(shell::App& app) {
  auto delay = app.state<Delay>();
  if (!delay) return false;
  CountdownFlag flag;
  {
    auto slot = delay->running.lock();
    if (!slot) return false;
    flag = std::move(**slot);
    **slot = nullptr;
  }
  if (!flag) return false;
  flag->store(true);
  return true;
}

CountdownFlag begin_countdown(shell::App& app, std::uint32_t seconds) {
  cancel_running_countdown(app);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (auto delay = app.state<Delay>()) {
    if (auto slot = delay->running.lock()) **slot = flag;
  }
  const auto display = countdown_display(app);
  if (!display) {
    close_countdown(app);
    return flag;
  }
  const CountdownSpot spot = countdown_spot(*display);
  if (app.window(kCountdownLabel)) {
    app.blocking().submit(
        [&app, flag, spot, seconds] { rebuild_countdown_window(app, flag, spot, seconds); });
  } else {
    open_countdown_window(app, flag, spot, seconds);
  }
  return flag;
}

void start_delayed_capture(shell::App& app, settings::CaptureMode mode, std::uint32_t seconds) {
  CountdownFlag flag = begin_countdown(app, seconds);
  app.blocking().submit([&app, flag, seconds, mode] {
    // The program ending stops the countdown as a cancel does.
    std::stop_callback cancel(app.stop_token(), [flag] { flag->store(true); });
    countdown_tick_loop(app, flag, seconds, mode, real_countdown_hooks());
  });
}

CountdownHooks real_countdown_hooks() {
  return CountdownHooks{
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
      [](shell::App& app, settings::CaptureMode mode) {
        app.post_main([&app, mode] { start_capture(app, mode); });
      },
  };
}

void countdown_tick_loop(shell::App& app, const CountdownFlag& flag, std::uint32_t seconds,
                         settings::CaptureMode mode, const CountdownHooks& hooks) {
  for (std::uint32_t left = seconds; left > 0;) {
    if (flag->load()) return;  // a cancel in the last pause of a second gets no further tick
    app.emit_to(kCountdownLabel, "countdown:tick", shell::Json(left));
    --left;
    for (int check = 0; check < 10; ++check) {
      if (flag->load()) return;
      hooks.sleep(100ms);
    }
  }
  if (auto delay = app.state<Delay>()) {
    auto slot = delay->running.lock();
    if (slot) {
      // Cancelled or replaced at the last moment: that countdown is someone else's now.
      if (**slot != flag) return;
      **slot = nullptr;
    }
  }
  close_countdown(app);
  hooks.sleep(160ms);
  hooks.capture(app, mode);
}

}  // namespace tr::capture
