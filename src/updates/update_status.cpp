/*
 * Turns the shared status record into what the pages are shown and sends it as an event with JSON
 * text. A change passes through change_update_status, which edits the record under its lock, then
 * takes a fresh copy and emits that. The lock is taken once for the edit and again for the copy,
 * so an announcement can already carry a later change by another thread.
 */
#include "updates/update_status.h"

#include <nlohmann/json.hpp>

#include "updates/update_config.h"

namespace tr::updates {

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

UpdateStatus update_status_of(const UpdateStatusRecord& record, bool enabled) {
  UpdateStatus status;
  status.enabled = enabled;
  status.checking = record.checking;
  status.available = record.available;
  status.ready = record.ready;
  status.message = record.message;
  // A message in the record wins; the fallback goes into this copy alone, so the record itself
  // stays without one.
  if (!status.message && !enabled) status.message = "This build doesn't check for updates.";
  return status;
}

UpdateStatus current_update_status(shell::App& app) {
  UpdateStatusRecord record;
  // Without the managed state the record keeps its defaults: not checking and no texts.
  if (auto updates = app.state<Updates>())
    if (auto status = updates->status.lock()) record = **status;
  return update_status_of(record, updates_configured());
}

std::string update_status_json(const UpdateStatus& status) {
  nlohmann::ordered_json out;
  out["enabled"] = status.enabled;
  out["checking"] = status.checking;
  out["available"] = optional_text(status.available);
  out["ready"] = optional_text(status.ready);
  out["message"] = optional_text(status.message);
  return out.dump();
}

void emit_update_status(shell::App& app, const UpdateStatus& status) {
  app.emit_text("update:status", update_status_json(status));
}

void announce_update_status(shell::App& app) { emit_update_status(app, current_update_status(app)); }

void change_update_status(shell::App& app, const std::function<void(UpdateStatusRecord&)>& change) {
  if (auto updates = app.state<Updates>())
    if (auto status = updates->status.lock()) change(**status);
  // The lock is released by here, as it must be: the announcement takes the same one.
  announce_update_status(app);
}

void publish_update_status(shell::App& app) {
  change_update_status(app, [](UpdateStatusRecord& status) { status.checking = false; });
}

}  // namespace tr::updates
