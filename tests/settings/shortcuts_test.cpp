// Capture shortcuts: the accelerator texts and their tray form, the registration rules over a
// fake facility, and the press, pause, resume and restore paths through a fake shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "settings/prefs.h"
#include "settings/shortcuts.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

using settings::CaptureMode;
using platform::Accelerator;
using platform::KeyState;
using settings::Shortcuts;

// Order is region, window, full throughout; std::nullopt means that the capture has no shortcut.
Shortcuts shortcuts(std::optional<std::string> region, std::optional<std::string> window,
                    std::optional<std::string> full) {
  return Shortcuts{std::move(region), std::move(window), std::move(full)};
}

// ---- Accelerator texts ----------------------------------------------------------------------

TEST(AcceleratorText, ReadsModifierAliasesAndKeyCodes) {
  // text -> the canonical text, or nothing when it cannot be used.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"PrintScreen", "PrintScreen"},
      {"Control+Shift+KeyS", "Control+Shift+KeyS"},
      {"  ctrl +  SHIFT+keys ", "Control+Shift+KeyS"},
      {"CmdOrCtrl+KeyA", "Control+KeyA"},
      {"CmdOrControl+KeyA", "Control+KeyA"},
      {"CommandOrCtrl+KeyA", "Control+KeyA"},
      {"COMMANDORCONTROL+KeyA", "Control+KeyA"},
      {"Option+F5", "Alt+F5"},
      {"Cmd+Digit4", "Super+Digit4"},
      {"Command+Digit4", "Super+Digit4"},
      {"Super+Shift+Alt+Control+Backquote", "Control+Alt+Shift+Super+Backquote"},
      {"Control+Control+KeyA", "Control+KeyA"},
      {"Alt+Pause", "Alt+Pause"},
      {"Shift+F24", "Shift+F24"},
      {"Control+Alt+Space", "Control+Alt+Space"},
      {"Control+Minus", "Control+Minus"},
      {"Control+BracketLeft", "Control+BracketLeft"},
      {"Alt+ArrowUp", "Alt+ArrowUp"},
      {"Alt+PageDown", "Alt+PageDown"},
      {"Control+Insert", "Control+Insert"},
      {"Control+Delete", "Control+Delete"},
      {"Control+Numpad7", "Control+Numpad7"},
      {"", std::nullopt},
      {"Control+", std::nullopt},
      {"+KeyA", std::nullopt},
      {"Control++KeyA", std::nullopt},
      {"Control+Shift", std::nullopt},
      {"KeyA+KeyB", std::nullopt},
      {"PrintScreen+PrintScreen", std::nullopt},
      {"Control+A", std::nullopt},
      {"Control+Print", std::nullopt},
      {"Meta+KeyA", std::nullopt},
      {"Control+Key", std::nullopt},
      {"Control+F25", std::nullopt},
  };
  // A usable text has exactly one key code and any number of modifiers. Case and blanks around the
  // parts do not matter, and a repeated modifier counts once, but a repeated key is refused. The
  // canonical form puts modifiers in the order Control, Alt, Shift, Super, so
  // Super+Shift+Alt+Control+Backquote comes back rearranged. Keys go by code names, which is why
  // Control+A fails and Control+KeyA works.
  for (const auto& [text, canonical] : cases) {
    auto parsed = platform::parse_accelerator(text);
    // Without a canonical text the row must be refused, and the loop moves on before the result's
    // value is needed.
    if (!canonical) {
      EXPECT_FALSE(parsed) << "\"" << text << "\" parsed as " << platform::accelerator_text(*parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(platform::accelerator_text(*parsed), *canonical) << text;
  }
}

// Equality after parsing is what lets registration recognise a duplicate that is merely spelled
// differently.
TEST(AcceleratorText, SpellingsOfTheSameKeysAreOneShortcut) {
  const auto a = platform::parse_accelerator("Ctrl+PrintScreen");
  const auto b = platform::parse_accelerator(" control + printscreen");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Different keys or modifiers differ in their id as well.
  std::set<std::uint32_t> ids;
  // The list mixes pairs that differ just in modifier with pairs that differ just in key,
  // including the two 1 keys of the main row and the number pad.
  for (const char* text : {"PrintScreen", "Control+PrintScreen", "Alt+PrintScreen",
                           "Shift+PrintScreen", "Super+PrintScreen", "Control+KeyA",
                           "Control+KeyB", "Control+Digit1", "Control+Numpad1", "Control+F1"})
    ids.insert(platform::parse_accelerator(text)->id);
  // A set drops equal values, so any two ids that collide would leave fewer than 10.
  EXPECT_EQ(ids.size(), 10u);
}

// The tray form is made by replacing parts of the text, not by parsing it: Control becomes Ctrl,
// and the Key and Digit prefixes go. CmdOrCtrl therefore stays as written while its KeyA is
// shortened to A.
TEST(TrayAcceleratorText, ShortensControlAndKeyPrefixes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Control+Shift+KeyS", "Ctrl+Shift+S"},
      {"Alt+PrintScreen", "Alt+PrintScreen"},
      {"PrintScreen", "PrintScreen"},
      {"Control+Digit4", "Ctrl+4"},
      {"Super+Alt+KeyZ", "Super+Alt+Z"},
      {"Shift+F5", "Shift+F5"},
      {"control+keys", "control+keys"},  // only the exact spellings are shortened
      {"CmdOrCtrl+KeyA", "CmdOrCtrl+A"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(settings::tray_accelerator_text(text), shown) << text;
}

// ---- A fake facility ------------------------------------------------------------------------

class FakeFacility : public platform::GlobalShortcuts {
 public:
  std::set<std::string> held;         // canonical texts another program holds
  std::vector<std::string> registered;  // canonical texts, in order of registration
  // When set, unregister_all fails with this text and leaves the registered list as it was.
  std::optional<std::string> clear_failure;
  std::vector<std::thread::id> threads;  // where each call ran

  // Refuses a text held elsewhere before looking for a repeat, and changes nothing when it
  // refuses. Accepted texts are appended, so the list also shows the order in which registration
  // went.
  Status register_accelerator(const Accelerator& accelerator) override {
    threads.push_back(std::this_thread::get_id());
    const std::string text = platform::accelerator_text(accelerator);
    if (held.count(text)) return fail("another X client holds " + text);
    // The wording differs from the sentence users get for duplicates, so a duplicate that got this
    // far would be noticeable in the expected messages.
    if (std::count(registered.begin(), registered.end(), text)) return fail("registered already");
    registered.push_back(text);
    return {};
  }
  Status unregister_accelerator(const Accelerator& accelerator) override {
    auto it = std::find(registered.begin(), registered.end(), platform::accelerator_text(accelerator));
    if (it == registered.end()) return fail("not registered");
    registered.erase(it);
    return {};
  }
  Status unregister_all() override {
    threads.push_back(std::this_thread::get_id());
    // Failing before the list is emptied imitates a desktop that still holds the old shortcuts.
    if (clear_failure) return fail(*clear_failure);
    registered.clear();
    return {};
  }
  void set_handler(Handler handler) override { m_handler = std::move(handler); }

  // As the desktop would report a key of a registered shortcut.
  void report(const std::string& text, KeyState state) {
    // The result is dereferenced without a check, so a test has to pass a text that parses.
    const std::string canonical = platform::accelerator_text(*platform::parse_accelerator(text));
    // Keys that are not registered are dropped here, as a desktop would not deliver them. A test
    // that wants to reach the handler with an unbound key must therefore register it directly
    // first.
    if (std::count(registered.begin(), registered.end(), canonical))
      m_handler(*platform::parse_accelerator(text), state);
  }

 private:
  // Called without a check, so it has to be set before a registered key is reported.
  Handler m_handler;
};

// ---- Registration rules -----------------------------------------------------------------------

using Bound = std::vector<std::pair<CaptureMode, std::string>>;

// Turns bindings into mode and canonical text, which compare easily and print readably when a test
// fails.
Bound bound(const ShortcutBindings& bindings) {
  Bound out;
  for (const auto& b : bindings) {
    // Brace initialization does not allow a narrowing conversion, hence the explicit cast of the
    // modifiers.
    Accelerator accelerator{static_cast<std::uint8_t>(b.modifiers), b.key, b.id};
    out.emplace_back(b.mode, platform::accelerator_text(accelerator));
  }
  return out;
}

struct RuleCase {
  std::string name;
  Shortcuts next;
  // Without a value the case is a start-up; with one it is a change from that set, which makes
  // problems with changed texts fatal.
  std::optional<Shortcuts> previous;
  std::set<std::string> held;
  std::variant<Bound, std::string> expected;  // the bindings, or the failure sentence
  std::vector<std::string> warnings;          // the log lines, without "[tessarune] WARN "
};

const Shortcuts kDefaults = shortcuts("PrintScreen", "Alt+PrintScreen", "Shift+PrintScreen");
// Vectors compare element by element, so the order region, window, full is part of the
// expectation.
const Bound kDefaultsBound = {{CaptureMode::Region, "PrintScreen"},
                              {CaptureMode::Window, "Alt+PrintScreen"},
                              {CaptureMode::Full, "Shift+PrintScreen"}};

// At start-up a shortcut that is a duplicate, unknown or held is skipped with a warning, and the
// others are still registered. In a change, a duplicate fails the whole call even if both texts
// were stored before. An unknown or held shortcut fails it when its text differs from the previous
// one, while an unchanged held shortcut is just logged.
std::vector<RuleCase> rule_cases() {
  const std::string duplicate = "Each capture needs its own shortcut.";
  const std::string held = "Another app is using that shortcut. Try a different one.";
  // Take the unchanged held case: window moves to Control+Alt+KeyW and registers, full keeps
  // Shift+PrintScreen, which another program holds, so the result has two bindings and one
  // warning. In the byte for byte case the stored alt+printscreen and the new Alt+PrintScreen mean
  // the same keys, yet the spelling differs, so it counts as a change and the held key is a
  // failure.
  return {
      {"defaults", kDefaults, std::nullopt, {}, kDefaultsBound, {}},
      {"null shortcuts give no binding", shortcuts(std::nullopt, "Control+KeyW", std::nullopt),
       std::nullopt, {}, Bound{{CaptureMode::Window, "Control+KeyW"}}, {}},
      {"same text at start-up: the later mode is skipped",
       shortcuts("PrintScreen", "PrintScreen", "Shift+PrintScreen"), std::nullopt, {},
       Bound{{CaptureMode::Region, "PrintScreen"}, {CaptureMode::Full, "Shift+PrintScreen"}},
       {"shortcut PrintScreen: " + duplicate}},
      {"same keys spelled differently are a duplicate",
       shortcuts("Ctrl+PrintScreen", std::nullopt, "control + printscreen"), std::nullopt, {},
       Bound{{CaptureMode::Region, "Control+PrintScreen"}},
       {"shortcut control + printscreen: " + duplicate}},
      {"unknown key at start-up is skipped", shortcuts("PrintScreen", "Control+Print", "F9"),
       std::nullopt, {}, Bound{{CaptureMode::Region, "PrintScreen"}, {CaptureMode::Full, "F9"}},
       {"shortcut Control+Print: Control+Print can't be used as a shortcut. Try another."}},
      {"held at start-up is skipped", kDefaults, std::nullopt, {"Alt+PrintScreen"},
       Bound{{CaptureMode::Region, "PrintScreen"}, {CaptureMode::Full, "Shift+PrintScreen"}},
       {"shortcut Alt+PrintScreen: " + held}},
      {"change to the region's text fails at once",
       shortcuts("PrintScreen", "PrintScreen", "Shift+PrintScreen"), kDefaults, {}, duplicate, {}},
      {"a duplicate fails even when both texts were stored before",
       shortcuts("PrintScreen", "PrintScreen", "F9"),
       shortcuts("PrintScreen", "PrintScreen", "Shift+PrintScreen"), {}, duplicate, {}},
      {"change to a held shortcut fails",
       shortcuts("PrintScreen", "Control+Alt+KeyW", "Shift+PrintScreen"), kDefaults,
       {"Control+Alt+KeyW"}, held, {}},
      {"an unchanged held shortcut is only logged",
       shortcuts("PrintScreen", "Control+Alt+KeyW", "Shift+PrintScreen"), kDefaults,
       {"Shift+PrintScreen"},
       Bound{{CaptureMode::Region, "PrintScreen"}, {CaptureMode::Window, "Control+Alt+KeyW"}},
       {"shortcut Shift+PrintScreen: " + held}},
      {"change to an unknown key fails with its text",
       shortcuts("PrintScreen", "Control+Print", "Shift+PrintScreen"), kDefaults, {},
       std::string("Control+Print can't be used as a shortcut. Try another."), {}},
      {"stored texts are matched byte for byte",
       shortcuts("PrintScreen", "Alt+PrintScreen", "Shift+PrintScreen"),
       shortcuts("PrintScreen", "alt+printscreen", "Shift+PrintScreen"), {"Alt+PrintScreen"},
       held, {}},
      {"a change may turn a shortcut off", shortcuts("PrintScreen", std::nullopt, "Shift+PrintScreen"),
       kDefaults, {},
       Bound{{CaptureMode::Region, "PrintScreen"}, {CaptureMode::Full, "Shift+PrintScreen"}}, {}},
  };
}

// Keeps just the warning lines and strips their prefix, so other output on stderr does not disturb
// the comparison.
std::vector<std::string> warn_lines(const std::string& log) {
  std::vector<std::string> out;
  const std::string prefix = "[tessarune] WARN ";
  std::size_t start = 0;
  while (start < log.size()) {
    auto end = log.find('\n', start);
    // A last line without a line break ends at the end of the text; start then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return out;
}

TEST(RegisterBindings, FollowsTheRulesForDuplicatesAndAPreviousSet) {
  for (const auto& c : rule_cases()) {
    FakeFacility facility;
    facility.held = c.held;
    facility.registered = {"F12"};  // left from an earlier pass: the pass starts by clearing
    // Capturing has to begin before the call, since the warnings are written while it runs.
    test::StderrCapture log;
    // A null pointer stands for start-up; otherwise the pointer refers to the set inside the case,
    // which outlives the call.
    auto result = register_bindings(facility, c.next, c.previous ? &*c.previous : nullptr);
    const auto warnings = warn_lines(log.text());
    // The alternative held by the variant decides whether the row expects a failure or bindings.
    if (const auto* sentence = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *sentence) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      const Bound& expected = std::get<Bound>(c.expected);
      EXPECT_EQ(bound(*result), expected) << c.name;
      std::vector<std::string> texts;
      for (const auto& [mode, text] : expected) texts.push_back(text);
      // Equality also proves that F12 is gone and that no skipped shortcut was left registered.
      EXPECT_EQ(facility.registered, texts) << c.name << ": the facility holds just the bindings";
    }
    // Compared on both paths: the failing rows expect no warnings, because their sentence goes to
    // the caller instead of the log.
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

// Being unable to clear is not a reason to leave the user without shortcuts: it costs one warning,
// and the three defaults are registered as usual.
TEST(RegisterBindings, AFailedClearIsLoggedAndRegistrationGoesOn) {
  FakeFacility facility;
  facility.clear_failure = "the connection is gone";
  test::StderrCapture log;
  auto result = register_bindings(facility, kDefaults, nullptr);
  ASSERT_TRUE(result);
  EXPECT_EQ(bound(*result), kDefaultsBound);
  EXPECT_EQ(warn_lines(log.text()),
            std::vector<std::string>{"could not clear shortcuts: the connection is gone"});
}

// ---- Through a shell ---------------------------------------------------------------------------

using test::FakeApp;

// Runs `work` on another thread while the test thread serves the main loop.
template <class Work>
auto off_main(FakeApp& app, Work work) {
  // An optional lets the worker construct the result later, so its type needs no default
  // constructor.
  std::optional<decltype(work())> result;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    result.emplace(work());
    // Set after the result is in place, so seeing true means that the work has finished.
    finished = true;
  });
  // Serving posted work here is essential: work that waits for the main thread would never end if
  // the test simply joined. A non-fatal check is used because the function returns a value and the
  // thread still has to be joined.
  EXPECT_TRUE(app.run_posted_until([&] { return finished.load(); })) << "the work never ended";
  worker.join();
  return std::move(*result);
}

class ShortcutsInShell : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<FakeFacility>();
    // Remember the address before ownership moves to the app; the pointer does not own the
    // facility and is used only while the app exists.
    m_facility = owned.get();
    settings::install_global_shortcuts(m_app, std::move(owned), [this](shell::App&, CaptureMode mode) {
      // Captures have to start on the main thread, so this is checked for each press in each test
      // of the fixture.
      EXPECT_TRUE(m_app.is_main_thread());
      m_captures.push_back(mode);
    });
    settings::register_shortcut_commands(m_table);
    m_table.freeze();
  }

  // Not part of SetUp, because some tests need the time before settings are loaded. The returned
  // pointer lets a test look at the stored bindings.
  std::shared_ptr<settings::Prefs> manage_prefs(const Shortcuts& stored) {
    settings::Settings record;
    record.shortcuts = stored;
    auto prefs = std::make_shared<settings::Prefs>(m_folder.path() / "settings.json", record);
    m_app.manage(prefs);
    return prefs;
  }

  // Invokes a command of the table as a page would and waits for its answer.
  Result<shell::Json> invoke(const std::string& command) {
    // Just the JSON of the answer is passed on; a failure keeps its text.
    return m_app.call(m_table, command, shell::Json::object(), "settings")
        .map([](shell::Answer a) { return std::move(a.json); });
  }

  test::ScratchFolder m_folder;
  FakeApp m_app;
  FakeFacility* m_facility = nullptr;
  shell::CommandTable m_table;
  std::vector<CaptureMode> m_captures;
};

TEST_F(ShortcutsInShell, APressOfABoundShortcutStartsItsCapture) {
  auto prefs = manage_prefs(kDefaults);
  // This both registers with the facility and stores the bindings in the preferences, and a press
  // needs both: the first to be delivered, the second to find its mode.
  ASSERT_TRUE(settings::register_shortcuts_from_settings(m_app));
  EXPECT_EQ(bound(*prefs->bindings()), kDefaultsBound);

  m_facility->report("Alt+PrintScreen", KeyState::Pressed);
  m_facility->report("Alt+PrintScreen", KeyState::Released);  // releases start nothing
  m_facility->report("PrintScreen", KeyState::Pressed);
  m_facility->report("Shift+PrintScreen", KeyState::Pressed);
  // Captures follow the order of the presses, not that of the modes, and the release adds none.
  EXPECT_EQ(m_captures, (std::vector{CaptureMode::Window, CaptureMode::Region, CaptureMode::Full}));

  // A shortcut the facility reports but no binding holds starts nothing.
  ASSERT_TRUE(m_facility->register_accelerator(*platform::parse_accelerator("F9")));
  m_facility->report("F9", KeyState::Pressed);
  EXPECT_EQ(m_captures.size(), 3u);
}

// Registering directly with the facility lets the press reach the handler although no preferences
// exist; without that step the fake would drop it and nothing would be tested.
TEST_F(ShortcutsInShell, PressesBeforeSettingsAreLoadedAreIgnored) {
  ASSERT_TRUE(m_facility->register_accelerator(*platform::parse_accelerator("PrintScreen")));
  m_facility->report("PrintScreen", KeyState::Pressed);
  EXPECT_TRUE(m_captures.empty());
}

TEST_F(ShortcutsInShell, RegistrationFromAWorkerRunsOnTheMainThread) {
  manage_prefs(kDefaults);
  // The worker's call has to wait for the main thread, which off_main keeps serving meanwhile.
  auto done = off_main(m_app, [this] { return settings::register_shortcuts_from_settings(m_app); });
  ASSERT_TRUE(done) << done.error();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(m_facility->threads.empty());
  for (auto id : m_facility->threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(m_facility->registered.size(), 3u);
}

// With window switched off, resuming must bring back two shortcuts and not invent a third.
TEST_F(ShortcutsInShell, PauseEmptiesEverythingAndResumeRegistersTheStoredSet) {
  auto prefs = manage_prefs(shortcuts("Control+Shift+KeyS", std::nullopt, "Shift+PrintScreen"));
  ASSERT_TRUE(settings::register_shortcuts_from_settings(m_app));

  auto paused = invoke("pause_shortcuts");
  ASSERT_TRUE(paused) << paused.error();
  EXPECT_TRUE(paused->is_null());
  EXPECT_TRUE(m_facility->registered.empty());
  // Pausing empties the stored bindings as well as the facility, so the two stay in step.
  EXPECT_TRUE(prefs->bindings()->empty());
  m_facility->report("Control+Shift+KeyS", KeyState::Pressed);
  EXPECT_TRUE(m_captures.empty());

  auto resumed = invoke("resume_shortcuts");
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_TRUE(resumed->is_null());
  // Resuming registers from the stored settings, since the bindings were emptied and could no
  // longer tell what to restore.
  EXPECT_EQ(m_facility->registered, (std::vector<std::string>{"Control+Shift+KeyS", "Shift+PrintScreen"}));
  EXPECT_EQ(bound(*prefs->bindings()),
            (Bound{{CaptureMode::Region, "Control+Shift+KeyS"}, {CaptureMode::Full, "Shift+PrintScreen"}}));
  m_facility->report("Control+Shift+KeyS", KeyState::Pressed);
  EXPECT_EQ(m_captures, std::vector{CaptureMode::Region});
}

// If clearing fails, the desktop may still deliver the keys, so the bindings have to stay for the
// presses to find their captures.
TEST_F(ShortcutsInShell, PauseFailsWithTheFacilitysTextAndKeepsTheList) {
  auto prefs = manage_prefs(kDefaults);
  ASSERT_TRUE(settings::register_shortcuts_from_settings(m_app));
  m_facility->clear_failure = "the X connection is gone";
  auto paused = invoke("pause_shortcuts");
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), "the X connection is gone");
  EXPECT_EQ(bound(*prefs->bindings()), kDefaultsBound);
}

TEST_F(ShortcutsInShell, ResumeFailures) {
  // Has to run before preferences are managed, because it checks the answer for missing settings.
  auto missing = invoke("resume_shortcuts");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Settings aren't loaded yet.");

  auto prefs = manage_prefs(kDefaults);
  // A reader that fails inside breaks the settings lock.
  EXPECT_THROW((void)prefs->read([](const settings::Settings&) -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  // The lock stays broken after the exception, so a later command gets a failure instead of
  // reading the settings.
  auto poisoned = invoke("resume_shortcuts");
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
  // The settings are read before anything is registered, so a failed read leaves the facility
  // untouched.
  EXPECT_TRUE(m_facility->registered.empty());
}

TEST_F(ShortcutsInShell, RestoreAfterAFailedSavePutsTheStoredShortcutsBack) {
  const Shortcuts stored = kDefaults;
  // Only region differs from the stored set, yet the whole set is registered anew on restore.
  const Shortcuts changed = shortcuts("Control+Alt+KeyR", "Alt+PrintScreen", "Shift+PrintScreen");
  auto prefs = manage_prefs(stored);
  std::vector<std::pair<std::string, std::optional<std::string>>> tray;
  // The id and text are copied into the list, which has to outlive the posted tray updates because
  // the setter refers to it.
  settings::set_tray_accelerator_setter(m_app, [&](std::string_view id, const std::optional<std::string>& text) {
    tray.emplace_back(id, text);
    return Status{};
  });

  // The change registered its shortcuts and stored their bindings, then its save failed.
  auto registered = off_main(m_app, [&] { return register_capture_shortcuts(m_app, changed, &stored); });
  ASSERT_TRUE(registered);
  // Registration returns the bindings without the preferences taking them over, so the test stores
  // them as the settings change would.
  ASSERT_TRUE(prefs->replace_bindings(*registered));

  auto restored = off_main(m_app, [&] { return restore_capture_shortcuts(m_app, *prefs, stored); });
  ASSERT_TRUE(restored) << restored.error();
  // Tray updates are posted to the main loop and may still be waiting, so they must run before the
  // list is checked.
  m_app.run_posted();
  EXPECT_EQ(m_facility->registered,
            (std::vector<std::string>{"PrintScreen", "Alt+PrintScreen", "Shift+PrintScreen"}));
  EXPECT_EQ(bound(*prefs->bindings()), kDefaultsBound);
  // Three entries, one for each mode, mean that the tray was refreshed by the restore alone and
  // not by the registration before it.
  ASSERT_EQ(tray.size(), 3u);
  EXPECT_EQ(tray[0], (std::pair<std::string, std::optional<std::string>>{"region", "PrintScreen"}));
  m_facility->report("PrintScreen", KeyState::Pressed);
  // The abandoned Control+Alt+KeyR is no longer registered, so just the first of these presses
  // starts a capture.
  m_facility->report("Control+Alt+KeyR", KeyState::Pressed);
  EXPECT_EQ(m_captures, std::vector{CaptureMode::Region});
}

TEST_F(ShortcutsInShell, TrayShowsTheTextsOfBoundModesOnly) {
  std::vector<std::pair<std::string, std::optional<std::string>>> tray;
  std::vector<std::thread::id> threads;
  auto setter = [&](std::string_view id, const std::optional<std::string>& text) -> Status {
    threads.push_back(std::this_thread::get_id());
    // Recorded before the refusal below, so that a refused attempt is visible in the list as well.
    tray.emplace_back(id, text);
    if (text && *text == "Shift+F24") return fail("the menu refuses it");
    return {};
  };
  // All three modes have a text, but the bindings built next leave out window, as if its key had
  // been held elsewhere.
  const Shortcuts texts = shortcuts("Control+Shift+KeyS", "PrintScreen", "Shift+F24");
  settings::ShortcutBindings bindings;
  for (auto [text, mode] : {std::pair{"Control+Shift+KeyS", CaptureMode::Region},
                            std::pair{"Shift+F24", CaptureMode::Full}}) {
    auto a = *platform::parse_accelerator(text);
    // The fields follow the order modifiers, key, id, mode; the first three come from the parsed
    // text.
    bindings.push_back({a.modifiers, a.key, a.id, mode});
  }

  refresh_tray_accelerators(m_app, texts, bindings);  // before the tray exists: nothing
  settings::set_tray_accelerator_setter(m_app, setter);
  // Joining at once shows that the refresh just posts its work: it returns even though nobody is
  // serving the main loop.
  std::thread([&] { refresh_tray_accelerators(m_app, texts, bindings); }).join();
  EXPECT_TRUE(tray.empty()) << "carried out on the main thread";
  m_app.run_posted();

  using Item = std::pair<std::string, std::optional<std::string>>;
  // Region is shown in its short form, window is cleared for want of a binding, and full takes two
  // calls: its text is refused, so a second call clears the item rather than leaving an outdated
  // text.
  EXPECT_EQ(tray, (std::vector<Item>{{"region", "Ctrl+Shift+S"},
                                     {"window", std::nullopt},  // its text is not bound
                                     {"full", "Shift+F24"},
                                     {"full", std::nullopt}}));  // refused: no accelerator
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace tr::settings
