// UpdateStatus, what the pages are told about updates, and its announcement as the event
// update:status. Any thread; a broken status lock reads as an idle status.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/app.h"
#include "updates/updates.h"

namespace tr::updates {

inline constexpr std::string_view kUpdatesLogTarget = "tessarune_lib::updates";

struct UpdateStatus {
  bool enabled = false;
  bool checking = false;
  std::optional<std::string> available;
  std::optional<std::string> ready;
  std::optional<std::string> message;
};

// The status record with `enabled`; a missing message of a build without updates reads
// "This build doesn't check for updates.".
UpdateStatus update_status_of(const UpdateStatusRecord& record, bool enabled);
UpdateStatus current_update_status(shell::App& app);

// {"enabled":…,"checking":…,"available":…,"ready":…,"message":…}, absent values as null.
std::string update_status_json(const UpdateStatus& status);

void emit_update_status(shell::App& app, const UpdateStatus& status);
// current_update_status, then emit_update_status.
void announce_update_status(shell::App& app);
// Changes the status under its lock, then announces it (a broken lock changes nothing).
void change_update_status(shell::App& app, const std::function<void(UpdateStatusRecord&)>& change);
// Turns the checking flag off, then announces the status.
void publish_update_status(shell::App& app);

}  // namespace tr::updates
