// The real program as a person starts it: the hidden overlay window at start, a second start
// handing its arguments to the first, and the starts that are never handed over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/child_process.h"

// Xlib last: its macros (None, Status ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct XWindowFacts {
  bool mapped = false;
  int depth = 0;
  std::optional<long> motif_decorations;
};

// Finds a top-level window by its title anywhere in the tree.
std::optional<Window> find_window(Display* dpy, Window root, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(dpy, root, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return root;
  }
  Window parent_return, root_return, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, root, &root_return, &parent_return, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(dpy, children[i], title);
  if (children) XFree(children);
  return found;
}

std::optional<XWindowFacts> window_facts(const std::string& title, std::chrono::seconds limit) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return std::nullopt;
  // Windows of the program come and go while the tree is read; a vanished one is no failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::optional<XWindowFacts> facts;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!facts && std::chrono::steady_clock::now() < end) {
    if (auto w = find_window(dpy, DefaultRootWindow(dpy), title)) {
      XWindowAttributes attrs;
      XGetWindowAttributes(dpy, *w, &attrs);
      facts = XWindowFacts{attrs.map_state != IsUnmapped, attrs.depth, std::nullopt};
      Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", True);
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (motif && XGetWindowProperty(dpy, *w, motif, 0, 5, False, AnyPropertyType, &type, &format,
                                      &items, &after, &data) == Success && data) {
        auto* hints = reinterpret_cast<long*>(data);
        if (items >= 3 && (hints[0] & 2)) facts->motif_decorations = hints[2];
        XFree(data);
      }
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  XCloseDisplay(dpy);
  return facts;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarune-e2e-XXXXXX";
    m_root = ::mkdtemp(pattern);
    fs::create_directories(m_root + "/home");
    fs::create_directories(m_root + "/runtime");
    ::chmod((m_root + "/runtime").c_str(), 0700);
    m_env = {{"HOME", m_root + "/home"},
             {"XDG_RUNTIME_DIR", m_root + "/runtime"},
             {"XDG_DATA_HOME", m_root + "/home/.local/share"},
             {"XDG_CONFIG_HOME", m_root + "/home/.config"},
             {"XDG_CACHE_HOME", m_root + "/home/.cache"}};
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args, std::string input = "",
                                      std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(), TESSARUNE_BINARY);
    auto env = m_env;
    for (auto& [k, v] : extra) env[k] = v;
    return std::make_unique<ChildProcess>(args, env, m_root, input);
  }

  std::string m_root;
  std::map<std::string, std::string> m_env;
};

TEST_F(ProgramTest, OverlayWindowExistsHiddenFramelessAndTransparentAtStart) {
  auto first = start({});
  ASSERT_TRUE(first->started());
  auto facts = window_facts("Tessarune capture", 30s);
  ASSERT_TRUE(facts) << "no overlay window; stderr:\n" << first->err();
  EXPECT_FALSE(facts->mapped);
  EXPECT_EQ(facts->depth, 32) << "an overlay needs an RGBA visual";
  ASSERT_TRUE(facts->motif_decorations);
  EXPECT_EQ(*facts->motif_decorations, 0);
  EXPECT_FALSE(first->wait(300ms)) << "the program ended by itself:\n" << first->err();
}

TEST_F(ProgramTest, SecondStartHandsItsArgumentsToTheRunningProgram) {
  auto first = start({});
  ASSERT_TRUE(window_facts("Tessarune capture", 30s)) << first->err();

  auto second = start({"--capture", "window"});
  EXPECT_EQ(second->wait(15s), 0) << second->err();
  EXPECT_TRUE(first->wait_for_err("capture 1920x1080: captured in", 5s)) << first->err();
  EXPECT_EQ(second->err(), "");

  // A second start without arguments does nothing visible in the first.
  const std::string before = first->err();
  auto quiet = start({});
  EXPECT_EQ(quiet->wait(15s), 0) << quiet->err();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(first->err(), before);
  EXPECT_FALSE(first->wait(10ms));
}

TEST_F(ProgramTest, HelpAndMcpAreHandledByTheNewProcessEvenWhileOneRuns) {
  auto first = start({});
  ASSERT_TRUE(window_facts("Tessarune capture", 30s)) << first->err();

  auto help = start({"--capture", "full", "--help"});
  EXPECT_EQ(help->wait(10s), 0);
  EXPECT_EQ(help->out(),
            "Usage: tessarune [--capture region|window|full] [--delay SECONDS] [--settings] "
            "[--benchmark] | mcp\n");

  auto mcp = start({"mcp"}, "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"nothing/here\"}\n\n{\n");
  EXPECT_EQ(mcp->wait(10s), 0) << mcp->err();
  const std::string out = mcp->out();
  EXPECT_NE(out.find("\"id\":7"), std::string::npos) << out;
  EXPECT_NE(out.find("-32601"), std::string::npos) << out;
  EXPECT_NE(out.find("-32700"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;

  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(first->err().find("capture 1920x1080"), std::string::npos) << first->err();
}

TEST_F(ProgramTest, McpNeedsNoDisplay) {
  auto mcp = start({"--mcp"}, "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n",
                   {{"DISPLAY", ""}});
  EXPECT_EQ(mcp->wait(10s), 0) << mcp->err();
  EXPECT_EQ(mcp->out(), "");
}

}  // namespace
}  // namespace tr::test
