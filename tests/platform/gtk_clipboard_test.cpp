// The system clipboard on a private Xvfb, asked by other programs: claiming asks nothing of the
// offer's PNG request; each program asking for "image/png" gets exactly what the request answers
// then, the other image formats come from the picture; an offer replaced, by us or by another
// program, is let go; and at exit a clipboard manager is handed the PNG, asked for at that time.
#include <gtest/gtest.h>

// Our headers first: Xlib's Status macro must not rename tr::Status.
#include "platform/clipboard.h"
#include "shell/shell.h"
#include "support/eventually.h"
#include "support/main_thread_calls.h"
#include "support/private_xvfb.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tr::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// What `xclip -selection clipboard -o -t <target>` prints; nothing when it fails.
std::optional<std::string> paste(const std::string& target) { return test::ClipboardPaste(target).bytes(); }

// A connection of the test's own to the server, with a window to own selections.
class OtherProgram {
 public:
  OtherProgram() : m_dpy(XOpenDisplay(nullptr)) {
    if (m_dpy) m_window = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 1, 1, 0, 0, 0);
  }
  ~OtherProgram() {
    if (!m_dpy) return;
    XDestroyWindow(m_dpy, m_window);
    XCloseDisplay(m_dpy);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  Display* display() const { return m_dpy; }
  Window window() const { return m_window; }
  Atom atom(const char* name) const { return XInternAtom(m_dpy, name, False); }
  bool own(const char* selection) {
    XSetSelectionOwner(m_dpy, atom(selection), m_window, CurrentTime);
    const bool owning = XGetSelectionOwner(m_dpy, atom(selection)) == m_window;
    XFlush(m_dpy);
    return owning;
  }

 private:
  Display* m_dpy;
  Window m_window = 0;
};

// A clipboard manager on a connection and thread of its own: owns CLIPBOARD_MANAGER; asked to
// save the clipboard, it fetches "image/png" from the clipboard's owner (calling `on_fetch` once
// it has asked), keeps what it gets, and answers that it is done.
class FakeClipboardManager {
 public:
  explicit FakeClipboardManager(std::function<void()> on_fetch) : m_on_fetch(std::move(on_fetch)) {
    if (!m_x.display() || !m_x.own("CLIPBOARD_MANAGER")) return;
    m_thread = std::thread([this] { run(); });
  }
  ~FakeClipboardManager() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  bool running() const { return m_thread.joinable(); }
  // What it kept, once it has answered; nothing before.
  std::optional<std::string> kept() {
    std::lock_guard lock(m_mutex);
    return m_kept;
  }

 private:
  void run() {
    Display* dpy = m_x.display();
    const Atom manager = m_x.atom("CLIPBOARD_MANAGER"), save = m_x.atom("SAVE_TARGETS"),
               clipboard = m_x.atom("CLIPBOARD"), png = m_x.atom("image/png"), into = m_x.atom("KEPT");
    XSelectionRequestEvent asked{};
    while (!m_stop) {
      if (!XPending(dpy)) {
        pollfd wake{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&wake, 1, 50);
        continue;
      }
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == SelectionRequest && event.xselectionrequest.selection == manager &&
          event.xselectionrequest.target == save) {
        asked = event.xselectionrequest;
        XConvertSelection(dpy, clipboard, png, into, m_x.window(), asked.time);
        XFlush(dpy);
        m_on_fetch();
      } else if (event.type == SelectionNotify && event.xselection.selection == clipboard) {
        std::string bytes = "<refused>";
        if (event.xselection.property != None) {
          Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(dpy, m_x.window(), into, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                             &count, &after, &data);
          bytes = type == m_x.atom("INCR") ? "<in increments>" : std::string(reinterpret_cast<char*>(data), count);
          if (data) XFree(data);
        }
        XEvent done{};
        done.xselection.type = SelectionNotify;
        done.xselection.display = dpy;
        done.xselection.requestor = asked.requestor;
        done.xselection.selection = manager;
        done.xselection.target = save;
        done.xselection.property = asked.property;
        done.xselection.time = asked.time;
        XSendEvent(dpy, asked.requestor, False, NoEventMask, &done);
        XFlush(dpy);
        std::lock_guard lock(m_mutex);
        m_kept = std::move(bytes);
      }
    }
  }

  OtherProgram m_x;
  std::function<void()> m_on_fetch;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::optional<std::string> m_kept;
  std::thread m_thread;
};

std::shared_ptr<const RgbaImage> picture(std::uint32_t w, std::uint32_t h) {
  auto image = std::make_shared<RgbaImage>();
  image->width = w;
  image->height = h;
  for (std::uint32_t i = 0; i < w * h; ++i)
    image->pixels.insert(image->pixels.end(),
                         {static_cast<std::uint8_t>(i), 90, static_cast<std::uint8_t>(i / 7), 255});
  return image;
}

// Bytes no encoder would make (zeros included): whatever the request answers is what is served.
Bytes answer(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * seed % 251);
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Whether a program received exactly the bytes (told by size and first difference otherwise).
testing::AssertionResult received(const std::optional<std::string>& got, const Bytes& bytes) {
  if (!got) return testing::AssertionFailure() << "nothing was received";
  if (got->size() != bytes->size())
    return testing::AssertionFailure() << got->size() << " bytes received, " << bytes->size() << " offered";
  for (std::size_t i = 0; i < got->size(); ++i)
    if (static_cast<std::uint8_t>((*got)[i]) != (*bytes)[i])
      return testing::AssertionFailure() << "byte " << i << " differs";
  return testing::AssertionSuccess();
}

void the_claim_asks_nothing_and_each_program_asking_gets_the_answer(shell::App& app) {
  auto asked = std::make_shared<std::atomic<int>>(0);
  const Bytes bytes = answer(100000, 7);
  ASSERT_TRUE(set_clipboard_image(app, picture(40, 30), [asked, bytes] {
    ++*asked;
    return bytes;
  }));
  EXPECT_EQ(*asked, 0);
  const auto targets = paste("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("image/png"), std::string::npos) << *targets;
  EXPECT_NE(targets->find("image/bmp"), std::string::npos) << *targets;
  EXPECT_EQ(*asked, 0);
  EXPECT_TRUE(received(paste("image/png"), bytes));
  EXPECT_TRUE(received(paste("image/png"), bytes));
  EXPECT_EQ(*asked, 2);
  const auto bmp = paste("image/bmp");  // made from the picture
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->substr(0, 2), "BM");
  EXPECT_EQ(*asked, 2);

  // A request without bytes leaves the asker with nothing, and the next one is served again.
  ASSERT_TRUE(set_clipboard_image(app, picture(4, 4), [] { return Bytes(); }));
  EXPECT_FALSE(paste("image/png"));
  ASSERT_TRUE(set_clipboard_image(app, picture(4, 4), [bytes] { return bytes; }));
  EXPECT_TRUE(received(paste("image/png"), bytes));
}

void an_offer_replaced_is_let_go(shell::App& app) {
  OtherProgram other;
  ASSERT_TRUE(other.display());
  struct Case {
    const char* by;
    std::function<bool()> replace;
    bool at_once;  // by our own write, before it returns; another program's notice comes later
  };
  const std::vector<Case> cases = {
      {"a picture",
       [&app] { return set_clipboard_image(app, picture(2, 2), [] { return Bytes(); }).has_value(); }, true},
      {"a text", [&app] { return set_clipboard_text(app, "words").has_value(); }, true},
      {"another program", [&other] { return other.own("CLIPBOARD"); }, false},
  };
  for (const Case& c : cases) {
    auto image = picture(64, 48);
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<const RgbaImage> image_kept = image;
    const std::weak_ptr<int> request_kept = held;
    ASSERT_TRUE(set_clipboard_image(app, std::move(image), [held] { return Bytes(); })) << c.by;
    held.reset();
    EXPECT_FALSE(image_kept.expired()) << c.by;
    EXPECT_FALSE(request_kept.expired()) << c.by;
    ASSERT_TRUE(c.replace()) << c.by;
    if (c.at_once) {
      EXPECT_TRUE(image_kept.expired()) << c.by;
      EXPECT_TRUE(request_kept.expired()) << c.by;
    } else {
      EXPECT_TRUE(test::eventually([&] { return image_kept.expired() && request_kept.expired(); })) << c.by;
    }
  }
}

TEST(SystemClipboard, ServesWhatTheOfferAnswersWhenAskedAndHandsThePngToAManagerAtExit) {
  XInitThreads();  // the manager's connection lives on a thread of its own
  test::BareShellOnXvfb bare;
  ASSERT_TRUE(bare.failure().empty()) << bare.failure();
  shell::App& app = bare.app();

  // At exit the PNG is asked for once the manager fetches it; the answer is held back until then.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  FakeClipboardManager manager([gate] {
    {
      std::lock_guard lock(gate->mutex);
      gate->open = true;
    }
    gate->opened.notify_all();
  });
  ASSERT_TRUE(manager.running());
  const Bytes kept = answer(50000, 13);
  auto asked_at_exit = std::make_shared<std::atomic<int>>(0);

  test::run_scenario(app, [&] {
    the_claim_asks_nothing_and_each_program_asking_gets_the_answer(app);
    an_offer_replaced_is_let_go(app);
    const bool offered = set_clipboard_image(app, picture(40, 30), [gate, kept, asked_at_exit]() -> Bytes {
                           ++*asked_at_exit;
                           std::unique_lock lock(gate->mutex);
                           if (!gate->opened.wait_for(lock, 20s, [&] { return gate->open; })) return nullptr;
                           return kept;
                         }).has_value();
    EXPECT_TRUE(offered);
    EXPECT_EQ(*asked_at_exit, 0);
  });
  EXPECT_EQ(*asked_at_exit, 1);
  EXPECT_TRUE(test::eventually([&] { return manager.kept().has_value(); }, 5s));
  EXPECT_TRUE(received(manager.kept(), kept));
}

}  // namespace
}  // namespace tr::platform
