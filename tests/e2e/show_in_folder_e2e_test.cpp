// Showing a saved file in the file manager, on a private session bus: a file manager that
// offers the freedesktop interface is asked to show exactly that file (its URI escaped); with
// none on the bus, the file's folder is handed to xdg-open instead; with nothing there to open a
// folder, the answer says so.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/opener.h"
#include "support/eventually.h"

namespace tr::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The two input arguments, an array of strings and a string, are what the handler unpacks as
// "(as&s)"; the two must change together.
constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

// A file manager on the session bus, served on a thread of its own, that records what it is
// asked to show.
class FakeFileManager {
 public:
  // The thread starts in the body, when the members it uses are already initialised. The wait ends
  // on either outcome, so a test must ask ready() before it relies on the name.
  FakeFileManager() {
    m_thread = std::thread([this] { serve(); });
    test::eventually([this] { return m_owned.load() || m_failed.load(); }, 10s);
  }
  // Waits for the loop pointer because without it there is nothing to quit and the join would
  // block. After a failure to reach the bus there is no loop, and the thread ends by itself. The
  // join comes before the members go, since the handlers use them through `self`.
  ~FakeFileManager() {
    test::eventually([this] { return m_loop.load() != nullptr || m_failed.load(); }, 10s);
    if (GMainLoop* loop = m_loop.load()) g_main_loop_quit(loop);
    m_thread.join();
  }
  bool ready() const { return m_owned; }
  std::vector<std::string> shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls and name callbacks to the context that is the thread's default
    // at registration. Pushing this one first makes them run in the loop below, while the test's
    // own thread is free to block in the call it is testing.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          // "as" hands back a new iterator, which has to be freed below; "&s" only borrows the
          // string from `parameters`, so `startup` must not be freed.
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          const gchar* uri = nullptr;
          auto* manager = static_cast<FakeFileManager*>(self);
          while (g_variant_iter_loop(uris, "&s", &uri)) {
            // shown() copies the list on the test's thread while this handler adds to it, so both
            // take the mutex.
            std::lock_guard lock(manager->m_mutex);
            manager->m_shown.emplace_back(uri);
          }
          g_variant_iter_free(uris);
          // A null value is an empty reply. The method has no output arguments, but a caller that
          // waits still needs the reply to finish.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    // Setting the flag ends the constructor's wait early and leaves ready() false.
    if (!bus || !node) {
      m_failed = true;
    } else {
      const guint object = g_dbus_connection_register_object(
          bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this, nullptr,
          nullptr);
      // Owning the name is asynchronous: the callbacks run only once the loop below does. If the
      // name is refused or later lost, the second one sets m_failed.
      const guint name = g_bus_own_name_on_connection(
          bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeFileManager*>(self)->m_owned = true;
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeFileManager*>(self)->m_failed = true;
          },
          this, nullptr);
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      // Published before the loop runs, so that the destructor can find it and stop the thread.
      m_loop = loop;
      g_main_loop_run(loop);
      // The bus connection is shared by the whole process: give the name and object back.
      g_bus_unown_name(name);
      g_dbus_connection_unregister_object(bus, object);
      g_main_loop_unref(loop);
    }
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread m_thread;
  std::atomic<GMainLoop*> m_loop{nullptr};
  std::atomic<bool> m_owned{false}, m_failed{false};
  std::mutex m_mutex;
  std::vector<std::string> m_shown;
};

fs::path saved_file(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  std::ofstream(folder / name) << "png";
  return folder / name;
}

// A file that is missing or can't be opened reads as an empty string, which lets a test poll for
// content before the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShowInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array,
    // and m_dir is taken from it only after the call.
    char pattern[] = "/tmp/show-in-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(ShowInFolder, TheFileManagerIsAskedToShowThatFile) {
  FakeFileManager manager;
  ASSERT_TRUE(manager.ready()) << "could not own the file manager's name on the session bus";
  // The names hold what a URI must escape: a space becomes %20, # becomes %23 and the two UTF-8
  // bytes of é become %C3%A9. The slashes between folders stay as they are.
  const fs::path file = saved_file(m_dir / "My shots#1", "caf\xc3\xa9 1.png");
  ASSERT_TRUE(show_file_in_folder(file));
  ASSERT_TRUE(test::eventually([&] { return !manager.shown().empty(); }, 5s));
  EXPECT_EQ(manager.shown(), std::vector<std::string>{"file://" + m_dir.string() +
                                                      "/My%20shots%231/caf%C3%A9%201.png"});
}

TEST_F(ShowInFolder, WithoutAFileManagerOnTheBusTheFolderIsOpened) {
  // A stand-in xdg-open first on PATH records its arguments.
  const fs::path bin = m_dir / "bin";
  fs::create_directories(bin);
  const fs::path record = m_dir / "opened";
  // The script writes the argument count before the arguments, so "1" followed by the folder's URI
  // proves that nothing else was passed.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string()
                                  << "'\n";
  // Without the execute permission a search along PATH would not run the script.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);

  const fs::path file = saved_file(m_dir / "shots", "a.png");
  ASSERT_TRUE(show_file_in_folder(file));
  // The shell creates the record before printf fills it, so the wait is for content, not for the
  // file to exist.
  ASSERT_TRUE(test::eventually([&] { return !read_file(record).empty(); }, 5s));
  EXPECT_EQ(read_file(record), "1\nfile://" + (m_dir / "shots").string() + "\n");
}

TEST_F(ShowInFolder, WithNothingToOpenAFolderTheAnswerSaysSo) {
  // The real xdg-open with only the tools it needs beside it: no file manager, no browser, no
  // desktop entries; and a search path without xdg-open at all.
  const fs::path tools = m_dir / "tools";
  fs::create_directories(tools);
  for (const char* name : {"xdg-open", "xdg-mime", "sh", "dash", "cat", "sed", "grep", "cut", "head",
                           "tr", "basename", "dirname", "readlink", "printf", "which", "awk",
                           "mawk", "env", "realpath", "ls"}) {
    // The first folder that has the tool wins. Without the break, a tool found in both would make
    // the second create_symlink throw because the link exists; tools found in neither are left
    // out.
    for (const char* folder : {"/usr/bin", "/bin"}) {
      const fs::path found = fs::path(folder) / name;
      if (fs::exists(found)) {
        fs::create_symlink(found, tools / name);
        break;
      }
    }
  }
  const fs::path empty = m_dir / "empty";
  fs::create_directories(empty / "data");
  const char* saved_path = std::getenv("PATH");
  // Copied into a string because the pointer from getenv may stop being valid once PATH is set
  // again.
  const std::string old_path = saved_path ? saved_path : "";
  // All three point at an empty folder, so no desktop entry or default application of the machine
  // can supply a program that opens folders.
  setenv("XDG_DATA_DIRS", (empty / "data").string().c_str(), 1);
  setenv("XDG_DATA_HOME", (empty / "data").string().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (empty / "data").string().c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("BROWSER");

  const fs::path file = saved_file(m_dir / "shots", "a.png");
  // Two ways to fail with one answer: with `tools` xdg-open can start but finds nothing to open
  // the folder with, and with `empty` there is no xdg-open to start.
  for (const fs::path& bin : {tools, empty}) {
    if (bin == tools && !fs::exists(tools / "xdg-open")) continue;  // no xdg-open installed
    setenv("PATH", bin.string().c_str(), 1);
    const auto shown = show_file_in_folder(file);
    ASSERT_FALSE(shown) << bin;
    EXPECT_EQ(shown.error(), "no file manager was found") << bin;
  }
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace tr::platform
