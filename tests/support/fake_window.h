// A window of the fake shell (support/fake_app.h): it draws nothing and notes what was asked of
// it. Main (test) thread only, as the shell's windows are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/window.h"

namespace tr::test {

// One place_on call: the display it was given and the logical rectangle on it.
struct Placement {
  shell::Display display;
  LogicalRect rect;
};

class FakeWindow : public shell::Window {
 public:
  // `calls` is the shell's record of window calls; `on_destroy` lets the shell forget the window.
  FakeWindow(shell::WindowSettings settings, std::uint64_t id, std::vector<std::string>& calls,
             std::function<void(const std::string& label)> on_destroy)
      : m_settings(std::move(settings)),
        m_id(id),
        m_visible(m_settings.visible),
        m_calls(calls),
        m_on_destroy(std::move(on_destroy)) {}

  // The settings it was built with; set_title changes the title.
  const shell::WindowSettings& settings() const { return m_settings; }
  const std::vector<Placement>& placements() const { return m_placements; }
  const std::vector<std::optional<shell::Theme>>& themes() const { return m_themes; }
  bool shown_inactive() const { return m_shown_inactive; }
  bool focused() const { return m_focused; }
  bool has_backdrop() const { return !m_backdrop.empty(); }
  void set_visible(bool visible) { m_visible = visible; }
  // Runs the window's event handlers as the shell would.
  void report(shell::WindowEvent event) {
    for (auto& handler : m_events) handler(event);
  }
  // The user's close, as the window manager asks for it: the close handlers run, and unless one
  // of them keeps the window it is destroyed. Answers whether the window was kept.
  bool request_close() {
    note("close_request");
    const auto handlers = m_close_handlers;
    bool keep = false;
    for (const auto& handler : handlers) keep = handler() || keep;
    if (!keep) m_on_destroy(m_settings.label);
    return keep;
  }
  // Hands over the destroyed handlers, for the shell to run once it has let the window go.
  std::vector<std::function<void()>> take_destroyed_handlers() { return std::move(m_destroyed); }

  const std::string& label() const override { return m_settings.label; }
  std::uint64_t id() const override { return m_id; }
  void show() override {
    note("show");
    m_visible = true;
  }
  void warm_up(std::uint32_t, std::uint32_t) override { note("warm_up"); }
  void show_inactive() override {
    note("show_inactive");
    m_visible = true;
    m_shown_inactive = true;
  }
  void hide() override {
    note("hide");
    m_visible = false;
  }
  void focus() override {
    note("focus");
    m_focused = true;
  }
  bool is_visible() const override { return m_visible; }
  void destroy() override {
    note("destroy");
    m_on_destroy(m_settings.label);
  }
  void set_title(const std::string& title) override {
    note("title", title);
    m_settings.title = title;
  }
  void set_bounds(const LogicalRect&) override { note("bounds"); }
  void place_on(const shell::Display& display, const LogicalRect& rect) override {
    note("place");
    m_placements.push_back({display, rect});
  }
  void set_theme(std::optional<shell::Theme> theme) override {
    note("theme");
    m_themes.push_back(theme);
  }
  void reload() override { note("reload"); }
  void navigate(const std::string& url) override { note("navigate", url); }
  void set_backdrop(ScreenFrame frame) override {
    note("backdrop");
    m_backdrop = std::move(frame);
  }
  void clear_backdrop() override {
    note("clear_backdrop");
    m_backdrop = {};
  }
  void on_event(std::function<void(shell::WindowEvent)> handler) override {
    m_events.push_back(std::move(handler));
  }
  void on_destroyed(std::function<void()> handler) override {
    m_destroyed.push_back(std::move(handler));
  }
  void on_close_requested(std::function<bool()> handler) override {
    m_close_handlers.push_back(std::move(handler));
  }

 private:
  // "verb label", or "verb label: detail".
  void note(const std::string& verb, const std::optional<std::string>& detail = std::nullopt) {
    m_calls.push_back(verb + " " + m_settings.label + (detail ? ": " + *detail : ""));
  }

  shell::WindowSettings m_settings;
  std::uint64_t m_id;
  bool m_visible;
  bool m_shown_inactive = false;
  bool m_focused = false;
  std::vector<std::string>& m_calls;
  std::function<void(const std::string&)> m_on_destroy;
  ScreenFrame m_backdrop;
  std::vector<Placement> m_placements;
  std::vector<std::optional<shell::Theme>> m_themes;
  std::vector<std::function<void(shell::WindowEvent)>> m_events;
  std::vector<std::function<void()>> m_destroyed;
  std::vector<std::function<bool()>> m_close_handlers;
};

}  // namespace tr::test
