// A private Xvfb for tests of what other programs see of the shell's X connection: the server,
// a bare shell on it, and the clipboard read back as another program reads it (xclip).
// Test thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "config/asset_table.h"
#include "shell/command_table.h"
#include "shell/shell.h"
#include "support/child_process.h"
#include "support/main_thread_calls.h"
#include "support/test_support.h"

namespace tr::test {

// An Xvfb of the test's own; its display number is what it prints with -displayfd 1.
class PrivateXvfb {
 public:
  PrivateXvfb()
      : m_process({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
                  {}, "/tmp") {
    for (int i = 0; i < 500 && m_number.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const auto out = m_process.out();
      if (out.find('\n') != std::string::npos) m_number = out.substr(0, out.find('\n'));
    }
  }
  ~PrivateXvfb() {
    m_process.terminate();
    m_process.wait(std::chrono::seconds(5));
  }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  bool started() const { return !m_number.empty(); }
  std::string name() const { return ":" + m_number; }

 private:
  ChildProcess m_process;
  std::string m_number;
};

// A shell with no pages and no commands on a private Xvfb (the environment points there while
// it lives), its loop kept running without windows until an exit with a code.
class BareShellOnXvfb {
 public:
  BareShellOnXvfb() {
    if (!m_server.started()) {
      m_failure = "Xvfb did not start";
      return;
    }
    m_env.set("DISPLAY", m_server.name());
    m_env.set("GDK_BACKEND", "x11");
    m_env.set("NO_AT_BRIDGE", "1");
    m_table.freeze();
    shell::ShellConfig config;
    config.pages = &m_no_pages;
    config.commands = &m_table;
    auto made = shell::create_app(std::move(config));
    if (!made) {
      m_failure = made.error();
      return;
    }
    m_app = std::move(*made);
    keep_loop_without_windows(*m_app);
  }
  BareShellOnXvfb(const BareShellOnXvfb&) = delete;
  BareShellOnXvfb& operator=(const BareShellOnXvfb&) = delete;

  // Empty once the shell is made; what failed otherwise.
  const std::string& failure() const { return m_failure; }
  shell::App& app() { return *m_app; }

 private:
  PrivateXvfb m_server;
  ScopedEnv m_env;
  config::AssetTable m_no_pages;
  shell::CommandTable m_table;
  std::unique_ptr<shell::App> m_app;
  std::string m_failure;
};

// `xclip -selection clipboard -o -t <target>`, started at once and read when asked.
class ClipboardPaste {
 public:
  explicit ClipboardPaste(const std::string& target)
      : m_xclip({"/usr/bin/xclip", "-selection", "clipboard", "-o", "-t", target}, {}, "/tmp") {}
  // What it printed; nothing when it failed.
  std::optional<std::string> bytes() {
    if (!m_xclip.started() || m_xclip.wait(std::chrono::seconds(20)) != 0) return std::nullopt;
    return m_xclip.out();
  }
  // What it printed, or a text naming its failure.
  std::string text() {
    auto out = bytes();
    return out ? *out : "<xclip failed: " + m_xclip.err() + ">";
  }

 private:
  ChildProcess m_xclip;
};

}  // namespace tr::test
