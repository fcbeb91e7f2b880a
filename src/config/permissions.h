// The grant of the shell's built-in commands: which of them a page may call, from which
// windows. The program's own commands need no grant. Constant data; any thread, no failures.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tr::config {

// A window of the grant: a plain label, or a pattern ending in "*" that matches every label
// beginning with the text before it. The page is the one the window shows.
struct GrantedWindow {
  std::string_view pattern;
  std::string_view page;
};

// Every window of the program, with its page.
std::span<const GrantedWindow> granted_windows();

// The three built-in commands pages may call.
std::span<const std::string_view> granted_commands();

// Whether a window label matches one pattern of the grant (exact bytes).
bool label_matches(std::string_view pattern, std::string_view label);

// Whether a page of this window may call this built-in command: only for local pages, one of
// the granted commands, and a label of the grant.
bool builtin_allowed(std::string_view command, std::string_view window_label, bool local_origin);

// The refusal a page's call gets: "Command <name> not allowed by ACL".
std::string acl_refusal(std::string_view command);

}  // namespace tr::config
