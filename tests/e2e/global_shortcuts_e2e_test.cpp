// Global shortcuts against a real X server: keys pressed with xdotool reach the handler on the
// main loop's thread, whatever the lock keys; a combination another X client holds is refused
// and leaves no grab of ours behind. Then the capture shortcuts in the real shell: a press
// reaches the capture trigger, pause and resume, and the refusal path of a change.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "platform/global_shortcuts.h"
#include "settings/prefs.h"
#include "settings/shortcuts.h"
#include "shell/shell.h"
#include "support/child_process.h"
#include "support/main_thread_calls.h"

// Xlib last: its macros (None, Status ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

namespace tr::platform {
namespace {

struct Seen {
  std::string accelerator;
  KeyState state;
  std::thread::id thread;
};

void press(const std::string& keys) { ASSERT_EQ(test::run_tool({"xdotool", "key", keys}), 0) << keys; }

// A second X client that grabs keys on the root window, as another program would.
class OtherClient {
 public:
  OtherClient() : m_display(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (m_display) XCloseDisplay(m_display);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;
  bool ok() const { return m_display != nullptr; }

  // False when the server refused the grab (someone else holds it).
  bool grab(KeySym keysym, unsigned modifiers) {
    s_error = Success;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* event) {
      s_error = event->error_code;
      return 0;
    });
    XGrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifiers,
             DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return s_error == Success;
  }
  void ungrab(KeySym keysym, unsigned modifiers) {
    XUngrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifiers,
               DefaultRootWindow(m_display));
    XSync(m_display, False);
  }

 private:
  static inline int s_error = Success;
  Display* m_display;
};

class GlobalShortcutsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = create_global_shortcuts();
    ASSERT_TRUE(made) << made.error();
    m_facility = std::move(*made);
    m_facility->set_handler([this](const Accelerator& accelerator, KeyState state) {
      m_seen.push_back({accelerator_text(accelerator), state, std::this_thread::get_id()});
    });
  }

  Accelerator accelerator(const std::string& text) {
    auto parsed = m_facility->parse(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(Accelerator{});
  }

  void register_text(const std::string& text) {
    auto done = m_facility->register_accelerator(accelerator(text));
    ASSERT_TRUE(done) << text << ": " << done.error();
  }

  // Runs the main loop until `count` key events have arrived (or a generous guard expires,
  // so that a missing event fails the test instead of hanging it).
  bool pump_until(std::size_t count) {
    bool expired = false;
    const guint guard = g_timeout_add_seconds(
        20, [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return gboolean(G_SOURCE_REMOVE);
        },
        &expired);
    while (m_seen.size() < count && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(guard);
    return m_seen.size() >= count;
  }

  // The texts of the presses seen so far, in order.
  std::vector<std::string> presses() const {
    std::vector<std::string> out;
    for (const auto& s : m_seen)
      if (s.state == KeyState::Pressed) out.push_back(s.accelerator);
    return out;
  }

  std::unique_ptr<GlobalShortcuts> m_facility;
  std::vector<Seen> m_seen;
};

TEST_F(GlobalShortcutsE2e, PressAndReleaseReachTheHandlerOnTheMainLoopThread) {
  register_text("PrintScreen");
  register_text("Control+Alt+KeyA");

  press("Print");
  press("ctrl+alt+a");
  ASSERT_TRUE(pump_until(4));

  ASSERT_EQ(m_seen.size(), 4u);
  const std::vector<std::pair<std::string, KeyState>> expected = {
      {"PrintScreen", KeyState::Pressed},
      {"PrintScreen", KeyState::Released},
      {"Control+Alt+KeyA", KeyState::Pressed},
      {"Control+Alt+KeyA", KeyState::Released}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m_seen[i].accelerator, expected[i].first) << i;
    EXPECT_EQ(m_seen[i].state, expected[i].second) << i;
    EXPECT_EQ(m_seen[i].thread, std::this_thread::get_id()) << i;
  }
}

TEST_F(GlobalShortcutsE2e, LockKeysDoNotHideTheShortcuts) {
  register_text("PrintScreen");
  register_text("Ctrl+Alt+KeyA");
  // Each row turns its lock keys on, presses both shortcuts, and turns them off again.
  const std::vector<std::vector<std::string>> locks = {
      {"Num_Lock"}, {"Caps_Lock"}, {"Num_Lock", "Caps_Lock"}};
  std::size_t expected = 0;
  for (const auto& row : locks) {
    for (const auto& lock : row) press(lock);
    press("Print");
    press("ctrl+alt+a");
    for (const auto& lock : row) press(lock);
    expected += 4;
    ASSERT_TRUE(pump_until(expected)) << row.front();
    EXPECT_EQ(m_seen[expected - 4].accelerator, "PrintScreen") << row.front();
    EXPECT_EQ(m_seen[expected - 2].accelerator, "Control+Alt+KeyA") << row.front();
  }
}

TEST_F(GlobalShortcutsE2e, OnlyTheExactModifiersMatch) {
  register_text("PrintScreen");
  register_text("Control+Alt+KeyA");
  // Neither of these is registered; the last press marks the end of what can arrive.
  press("shift+Print");
  press("ctrl+a");
  press("ctrl+alt+shift+a");
  press("Print");
  ASSERT_TRUE(pump_until(2));
  EXPECT_EQ(presses(), std::vector<std::string>{"PrintScreen"});
}

TEST_F(GlobalShortcutsE2e, UnregisteredShortcutsAreNoLongerReported) {
  register_text("PrintScreen");
  register_text("Control+Alt+KeyA");
  register_text("Shift+F5");
  ASSERT_TRUE(m_facility->unregister_accelerator(accelerator("Ctrl+Alt+KeyA")));
  EXPECT_FALSE(m_facility->unregister_accelerator(accelerator("Ctrl+Alt+KeyA")));
  press("ctrl+alt+a");
  press("Print");
  ASSERT_TRUE(pump_until(2));
  EXPECT_EQ(presses(), std::vector<std::string>{"PrintScreen"});

  ASSERT_TRUE(m_facility->unregister_all());
  press("Print");
  press("shift+F5");
  // Nothing may arrive now: register a marker and press it last.
  register_text("F8");
  press("F8");
  ASSERT_TRUE(pump_until(4));
  EXPECT_EQ(presses(), (std::vector<std::string>{"PrintScreen", "F8"}));
}

TEST_F(GlobalShortcutsE2e, RegisteringTheSameShortcutTwiceFails) {
  register_text("Control+Alt+KeyA");
  auto again = m_facility->register_accelerator(accelerator("alt + CTRL + keya"));
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("registered already"), std::string::npos) << again.error();
}

TEST_F(GlobalShortcutsE2e, ARefusalLeavesNoPartialGrabBehind) {
  OtherClient other;
  ASSERT_TRUE(other.ok());
  // The other client holds only the variant with NumLock on (Mod2 on this server), so our
  // grabs of the other variants succeed before the refusal and must be undone.
  ASSERT_TRUE(other.grab(XK_b, ControlMask | Mod2Mask));
  auto refused = m_facility->register_accelerator(accelerator("Control+KeyB"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("another X client holds Control+KeyB"), std::string::npos)
      << refused.error();
  for (unsigned lock : {0u, unsigned(LockMask), unsigned(LockMask | Mod2Mask)})
    EXPECT_TRUE(other.grab(XK_b, ControlMask | lock)) << "variant " << lock << " still ours";
}

TEST_F(GlobalShortcutsE2e, AKeyAnotherClientHoldsIsRefused) {
  OtherClient other;
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.grab(XK_F7, 0));
  auto refused = m_facility->register_accelerator(accelerator("F7"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("another X client holds F7"), std::string::npos) << refused.error();

  // Once the other client lets go, the same shortcut registers and works.
  other.ungrab(XK_F7, 0);
  register_text("F7");
  press("F7");
  ASSERT_TRUE(pump_until(2));
  EXPECT_EQ(presses(), std::vector<std::string>{"F7"});
}

}  // namespace
}  // namespace tr::platform

namespace tr::app {
namespace {

using namespace std::chrono_literals;
using settings::CaptureMode;
using platform::press;
using platform::OtherClient;

struct Answered : shell::Responder {
  std::promise<Result<shell::Json>> done;
  void resolve(shell::Answer a) override { done.set_value(a.json); }
  void reject(std::string text) override { done.set_value(fail(std::move(text))); }
};

// The shell with the capture shortcuts installed; the test body runs on a driver thread while
// the main thread runs the shell's loop.
class CaptureShortcutsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::register_shortcut_commands(m_table);
    m_table.freeze();
    auto made = shell::create_app(test::page_shell_config(m_table));
    ASSERT_TRUE(made) << made.error();
    m_app = std::move(*made);
    auto facility = platform::create_global_shortcuts();
    ASSERT_TRUE(facility) << facility.error();
    settings::install_global_shortcuts(*m_app, std::move(*facility), [this](shell::App& app, CaptureMode mode) {
      std::lock_guard lock(m_mutex);
      m_captures.push_back({mode, app.is_main_thread()});
      m_changed.notify_all();
    });
  }

  // Runs the driver on its own thread and the shell's loop here until the driver is done.
  void drive(std::function<void()> driver) {
    std::thread thread([this, driver = std::move(driver)] {
      driver();
      m_app->exit(0);
    });
    m_app->run();
    thread.join();
  }

  Result<shell::Json> invoke(const std::string& command) {
    auto responder = std::make_shared<Answered>();
    auto answer = responder->done.get_future();
    shell::Invoke call;
    call.command = command;
    call.window_label = "settings";
    call.responder = responder;
    std::promise<bool> dispatched;
    m_app->post_main([&] { dispatched.set_value(m_table.dispatch(*m_app, std::move(call))); });
    EXPECT_TRUE(dispatched.get_future().get());
    if (answer.wait_for(20s) != std::future_status::ready) return fail("no answer");
    return answer.get();
  }

  // Waits (with a guard against hanging) until `count` captures were started.
  std::vector<CaptureMode> captures_after(std::size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 20s, [&] { return m_captures.size() >= count; });
    std::vector<CaptureMode> modes;
    for (const auto& [mode, on_main] : m_captures) {
      EXPECT_TRUE(on_main);
      modes.push_back(mode);
    }
    return modes;
  }

  shell::CommandTable m_table;
  std::unique_ptr<shell::App> m_app;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<CaptureMode, bool>> m_captures;
};

TEST_F(CaptureShortcutsE2e, PressesStartCapturesAndPauseStopsThem) {
  auto prefs = std::make_shared<settings::Prefs>("/nonexistent/settings.json", settings::Settings{});
  m_app->manage(prefs);
  drive([&] {
    auto resumed = invoke("resume_shortcuts");
    ASSERT_TRUE(resumed) << resumed.error();
    press("Print");
    EXPECT_EQ(captures_after(1), std::vector{CaptureMode::Region});

    ASSERT_TRUE(invoke("pause_shortcuts"));
    press("Print");  // paused: nothing
    ASSERT_TRUE(invoke("resume_shortcuts"));
    press("alt+Print");
    press("shift+Print");
    EXPECT_EQ(captures_after(3),
              (std::vector{CaptureMode::Region, CaptureMode::Window, CaptureMode::Full}));
  });
}

TEST_F(CaptureShortcutsE2e, AChangeToAHeldShortcutIsRefusedAndTheStoredOnesWorkAgain) {
  OtherClient other;
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.grab(XK_w, ControlMask | Mod1Mask));
  auto prefs = std::make_shared<settings::Prefs>("/nonexistent/settings.json", settings::Settings{});
  m_app->manage(prefs);
  drive([&] {
    ASSERT_TRUE(settings::register_shortcuts_from_settings(*m_app));
    const settings::Shortcuts stored = settings::default_shortcut_keys();
    settings::Shortcuts next = stored;
    next.window = "Control+Alt+KeyW";
    auto changed = register_capture_shortcuts(*m_app, next, &stored);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "Another app is using that shortcut. Try a different one.");
    ASSERT_TRUE(restore_capture_shortcuts(*m_app, *prefs, stored));
    press("alt+Print");
    EXPECT_EQ(captures_after(1), std::vector{CaptureMode::Window});
  });
}

}  // namespace
}  // namespace tr::app
