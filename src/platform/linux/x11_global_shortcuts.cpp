// Global shortcuts on X11: passive key grabs on the root window, on a connection of our own
// whose events the GLib main loop reads on the main thread.
#include "platform/global_shortcuts.h"

#include <glib.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"

// Xlib last: it defines macros (Status, None, Bool) that clash with our names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/linux/x11_error_trap.h"
#include "platform/linux/x11_shortcut_keys.h"

namespace tr::platform {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib::shortcuts";

class X11GlobalShortcuts;

// A GLib source that dispatches when the connection has events, read or still queued.
struct XEventSource {
  // Must stay first: GLib allocates the whole struct but hands out a GSource*, which the callbacks
  // cast back.
  GSource base;
  Display* display;
  gpointer fd_tag;
  X11GlobalShortcuts* owner;
};

struct SourceDestroy {
  // Destroying detaches the source from the main loop, so no callback reaches a dead owner; the
  // unref drops the reference g_source_new() gave.
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;

// The GLib source calls drain(), which sorts events to on_key() or on_mapping_changed(); on_key()
// finds the entry in m_grabs and calls the handler through notify(). An entry is added only after
// its grabs succeeded, and it keeps the keycode and modifiers they were made with.
class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(X11DisplayPtr display);

  Result<Accelerator> parse(std::string_view text) const override;
  // Xlib defines Status as a macro, hence the spelled-out Result<void>.
  Result<void> register_accelerator(const Accelerator& accelerator) override;
  Result<void> unregister_accelerator(const Accelerator& accelerator) override;
  Result<void> unregister_all() override;
  void set_handler(Handler handler) override { m_handler = std::move(handler); }

  // Handles every event the connection has (main loop).
  void drain();

 private:
  struct Grab {
    Accelerator accelerator;
    KeyCode keycode = 0;
    // Without the lock bits, which are added only while grabbing and ungrabbing.
    unsigned modifiers = 0;
    bool down = false;  // pressed and not yet released: later presses are auto-repeats
  };
  struct KeyCombo {
    KeyCode keycode = 0;
    unsigned modifiers = 0;
  };

  std::optional<KeyCombo> resolve(const Accelerator& accelerator) const;
  std::vector<unsigned> lock_variants() const;
  // Grabs the combination with every Lock/NumLock variant; all or none. Answers the X error.
  unsigned char grab(KeyCombo combo);
  void ungrab(KeyCombo combo);
  void on_key(const XKeyEvent& event, bool press);
  void on_mapping_changed(XMappingEvent& event);
  void notify(const Accelerator& accelerator, KeyState state);

  X11DisplayPtr m_display;
  Window m_root;
  X11ModifierBits m_bits;
  std::vector<Grab> m_grabs;
  Handler m_handler;
  SourcePtr m_source;  // last: it goes before the connection it reads
};

gboolean source_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  // Events that Xlib has already read into its queue no longer make the socket readable, so the
  // poll alone would leave them waiting.
  return XEventsQueued(reinterpret_cast<XEventSource*>(source)->display, QueuedAlready) > 0;
}

gboolean source_check(GSource* source) {
  auto* x = reinterpret_cast<XEventSource*>(source);
  if (XEventsQueued(x->display, QueuedAlready) > 0) return TRUE;
  return (g_source_query_unix_fd(source, x->fd_tag) & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0;
}

gboolean source_dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<XEventSource*>(source)->owner->drain();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs event_source_funcs = {source_prepare, source_check, source_dispatch, nullptr,
                                   nullptr, nullptr};

// The root window and modifier bits are read through m_display, which therefore has to be declared
// before them.
X11GlobalShortcuts::X11GlobalShortcuts(X11DisplayPtr display)
    : m_display(std::move(display)),
      m_root(DefaultRootWindow(m_display.get())),
      m_bits(x11_modifier_bits(m_display.get())) {
  // Holding a shortcut then repeats presses only, which drain() folds into one.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(m_display.get(), True, &supported);

  GSource* source = g_source_new(&event_source_funcs, sizeof(XEventSource));
  auto* x = reinterpret_cast<XEventSource*>(source);
  x->display = m_display.get();
  // A plain pointer back, so this object must keep its address while the source exists.
  x->owner = this;
  x->fd_tag = g_source_add_unix_fd(source, ConnectionNumber(m_display.get()), G_IO_IN);
  g_source_set_name(source, "tessarune global shortcuts");
  // Attached to the default main context, and only once the fields the callbacks read are filled
  // in.
  g_source_attach(source, nullptr);
  m_source.reset(source);
}

std::optional<X11GlobalShortcuts::KeyCombo> X11GlobalShortcuts::resolve(
    const Accelerator& accelerator) const {
  // The name becomes a keysym and the keysym a keycode; either step may find nothing. The result
  // holds only for the current keyboard mapping, as do the Alt and Super bits, while Control and
  // Shift have fixed masks.
  const KeySym keysym = x11_keysym_for_code(accelerator.key);
  if (keysym == NoSymbol) return std::nullopt;
  const KeyCode keycode = XKeysymToKeycode(m_display.get(), keysym);
  if (keycode == 0) return std::nullopt;
  unsigned modifiers = 0;
  if (has_modifier(accelerator.modifiers, Modifier::Control)) modifiers |= ControlMask;
  if (has_modifier(accelerator.modifiers, Modifier::Shift)) modifiers |= ShiftMask;
  if (has_modifier(accelerator.modifiers, Modifier::Alt)) modifiers |= m_bits.alt;
  if (has_modifier(accelerator.modifiers, Modifier::Super)) modifiers |= m_bits.super;
  return KeyCombo{keycode, modifiers};
}

Result<Accelerator> X11GlobalShortcuts::parse(std::string_view text) const {
  auto accelerator = parse_accelerator(text);
  if (!accelerator) return accelerator;
  // Text that is well formed but names a key this keyboard lacks is refused already here, without
  // grabbing anything.
  if (!resolve(*accelerator))
    return fail(format("no key of this keyboard produces {}", accelerator->key));
  return accelerator;
}

// A key grab matches the modifier state exactly, so CapsLock or NumLock would otherwise silence a
// shortcut. With NumLock on bit 16 the variants are 0, 2, 16 and 18, and Control (4) is grabbed as
// 4, 6, 20 and 22.
std::vector<unsigned> X11GlobalShortcuts::lock_variants() const {
  std::vector<unsigned> out{0, LockMask};
  if (m_bits.num_lock != 0) {
    out.push_back(m_bits.num_lock);
    out.push_back(m_bits.num_lock | LockMask);
  }
  return out;
}

unsigned char X11GlobalShortcuts::grab(KeyCombo combo) {
  // A connection takes one trap at a time and a second one aborts, so grab() and ungrab() must not
  // be called while another trap on it is alive.
  X11ErrorTrap trap(m_display.get());
  for (unsigned variant : lock_variants())
    XGrabKey(m_display.get(), combo.keycode, combo.modifiers | variant, m_root, False,
             GrabModeAsync, GrabModeAsync);
  // XGrabKey() reports nothing itself; a refusal arrives later as an X error, which this round
  // trip collects.
  const unsigned char error = trap.sync();
  if (error != Success) {
    // Ungrabbing only ever releases our own grabs, so the ones that failed are left alone.
    for (unsigned variant : lock_variants())
      XUngrabKey(m_display.get(), combo.keycode, combo.modifiers | variant, m_root);
  }
  return error;
}

void X11GlobalShortcuts::ungrab(KeyCombo combo) {
  X11ErrorTrap trap(m_display.get());
  for (unsigned variant : lock_variants())
    XUngrabKey(m_display.get(), combo.keycode, combo.modifiers | variant, m_root);
  trap.sync();
}

Result<void> X11GlobalShortcuts::register_accelerator(const Accelerator& accelerator) {
  const std::string text = accelerator_text(accelerator);
  auto combo = resolve(accelerator);
  if (!combo) return fail(format("no key of this keyboard produces {}", accelerator.key));
  // The server lets one client grab the same combination twice, so duplicates must be found here.
  // Two different accelerators can also resolve to one key, and unregistering either would then
  // release the other's grab.
  for (const auto& held : m_grabs)
    if (held.accelerator == accelerator ||
        (held.keycode == combo->keycode && held.modifiers == combo->modifiers))
      return fail(format("{} is registered already", text));
  const unsigned char error = grab(*combo);
  if (error == BadAccess) return fail(format("another X client holds {}", text));
  if (error != Success)
    return fail(format("the X server refused to grab {} (error {})", text, int(error)));
  m_grabs.push_back(Grab{accelerator, combo->keycode, combo->modifiers, false});
  return {};
}

Result<void> X11GlobalShortcuts::unregister_accelerator(const Accelerator& accelerator) {
  for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
    if (it->accelerator != accelerator) continue;
    // Uses the stored keycode instead of resolving again, since the grab was made with that one.
    ungrab(KeyCombo{it->keycode, it->modifiers});
    m_grabs.erase(it);
    return {};
  }
  return fail(format("{} is not registered", accelerator_text(accelerator)));
}

Result<void> X11GlobalShortcuts::unregister_all() {
  for (const auto& held : m_grabs) ungrab(KeyCombo{held.keycode, held.modifiers});
  m_grabs.clear();
  return {};
}

void X11GlobalShortcuts::drain() {
  Display* display = m_display.get();
  // XNextEvent() blocks on an empty queue, hence the check before each call. Events that arrive
  // while a handler runs are picked up by the same loop.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case KeyPress: on_key(event.xkey, true); break;
      case KeyRelease: on_key(event.xkey, false); break;
      case MappingNotify: on_mapping_changed(event.xmapping); break;
      default: break;
    }
  }
}

void X11GlobalShortcuts::on_key(const XKeyEvent& event, bool press) {
  const unsigned relevant = ControlMask | ShiftMask | m_bits.alt | m_bits.super;
  for (auto& held : m_grabs) {
    if (held.keycode != event.keycode) continue;
    if (press) {
      // Lock bits are masked out: Control with NumLock on bit 16 arrives as 20 and has to match a
      // stored 4.
      if (held.modifiers != (event.state & relevant)) continue;
      if (held.down) return;  // auto-repeat
      held.down = true;
      // The handler may register or unregister shortcuts, which can move or erase this entry. It
      // therefore gets a copy, and the flag is set before the call.
      notify(Accelerator(held.accelerator), KeyState::Pressed);
    } else {
      // The modifiers may already be up when the key is released.
      if (!held.down) continue;
      held.down = false;
      notify(Accelerator(held.accelerator), KeyState::Released);
    }
    // Leaving at once also keeps the loop from going on over a vector the handler may have
    // changed.
    return;
  }
}

// Exceptions stop here because the caller is GLib's C main loop, which they must not unwind
// through.
void X11GlobalShortcuts::notify(const Accelerator& accelerator, KeyState state) {
  if (!m_handler) return;
  try {
    m_handler(accelerator, state);
  } catch (const std::exception& e) {
    log::error(kLogTarget, "global shortcut handler failed: {}", e.what());
  } catch (...) {
    log::error(kLogTarget, "global shortcut handler failed");
  }
}

void X11GlobalShortcuts::on_mapping_changed(XMappingEvent& event) {
  // Refreshes Xlib's cached keymap first; resolve() would otherwise still find the old keycodes.
  XRefreshKeyboardMapping(&event);
  if (event.request == MappingPointer) return;
  // Keys and modifier bits may have moved: grab each accelerator again where it now is.
  std::vector<Grab> old = std::move(m_grabs);
  m_grabs.clear();
  // All old grabs go before any new one is made. If two keys swapped keycodes 24 and 38, releasing
  // the second one's old 24 afterwards would drop the first one's new grab.
  for (const auto& held : old) ungrab(KeyCombo{held.keycode, held.modifiers});
  // Read only after the ungrabbing, which needs the old NumLock bit to name the variants that were
  // grabbed.
  m_bits = x11_modifier_bits(m_display.get());
  for (const auto& held : old)
    if (auto again = register_accelerator(held.accelerator); !again)
      log::warn(kLogTarget, "shortcut {} lost after a keyboard change: {}",
                accelerator_text(held.accelerator), again.error());
}

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> create_global_shortcuts() {
  X11DisplayPtr display(XOpenDisplay(nullptr));
  // Has to be caught before construction, as the constructor uses the connection straight away.
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return fail(format("Global shortcuts need an X display, and {} could not be opened.",
                       name && *name ? name : "none"));
  }
  return std::unique_ptr<GlobalShortcuts>(std::make_unique<X11GlobalShortcuts>(std::move(display)));
}

}  // namespace tr::platform
