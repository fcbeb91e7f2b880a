/*
 * Collects the state of the latest capture from the shared delivery, library and settings state
 * into one ToastInfo, and turns it into JSON with a fixed key order. toast_info copies values out
 * while it holds the last capture's lock, then has saved_info ask the disk about the saved file.
 * toast_info_json relies on saved_info_json and share_state_json for its nested objects.
 */
#include "delivery/toast_info.h"

#include <system_error>

#include "delivery/delivery_state.h"
#include "delivery/last_capture.h"
#include "library/library_state.h"
#include "platform/home_relative_folder.h"
#include "settings/prefs.h"

namespace tr::delivery {

namespace {

using OrderedJson = nlohmann::ordered_json;

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
  // Both branches are built as OrderedJson because the conditional needs one common type.
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

}  // namespace

SavedInfo saved_info(const std::filesystem::path& path,
                     const std::optional<capture::FitReport>& fit) {
  SavedInfo info;
  std::error_code error;
  // The error-code overload reports a missing file through `error` and not by throwing; bytes then
  // stays empty and becomes null in the JSON.
  const auto size = std::filesystem::file_size(path, error);
  if (!error) info.bytes = size;
  info.name = path.filename().string();
  // A bare file name has no parent path, so folder stays an empty string.
  if (path.has_parent_path()) info.folder = platform::home_relative_folder(path.parent_path());
  info.fit = fit;
  return info;
}

OrderedJson saved_info_json(const SavedInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["name"] = info.name;
  out["folder"] = info.folder;
  out["bytes"] = or_null(info.bytes);
  if (info.fit) {
    OrderedJson fit = OrderedJson::object();
    fit["bytes"] = info.fit->bytes;
    fit["limit"] = info.fit->limit;
    fit["width"] = info.fit->width;
    fit["height"] = info.fit->height;
    fit["percent"] = info.fit->percent;
    fit["quality"] = info.fit->quality ? OrderedJson(unsigned{*info.fit->quality}) : OrderedJson(nullptr);
    fit["colours"] = or_null(info.fit->colours);
    out["fit"] = std::move(fit);
  } else {
    out["fit"] = nullptr;
  }
  out["naming"] = info.naming;
  return out;
}

OrderedJson share_state_json(const library::ShareState& state) {
  using Phase = library::ShareState::Phase;
  OrderedJson out = OrderedJson::object();
  // The keys after "state" depend on the phase: Idle and Creating add none, Ready adds three and
  // Failed adds the error. A missing link or error becomes an empty string, not null.
  switch (state.phase) {
    case Phase::Idle: out["state"] = "idle"; break;
    case Phase::Creating: out["state"] = "creating"; break;
    case Phase::Ready:
      out["state"] = "ready";
      out["link"] = state.link.value_or("");
      out["expiresAt"] = nullptr;
      out["password"] = state.password;
      break;
    case Phase::Failed:
      out["state"] = "failed";
      out["error"] = state.error.value_or("");
      break;
  }
  return out;
}

OrderedJson toast_info_json(const ToastInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["width"] = info.width;
  out["height"] = info.height;
  out["toolbarLook"] = settings::name_of(info.toolbar_look);
  out["saved"] = info.saved ? saved_info_json(*info.saved) : OrderedJson(nullptr);
  out["saving"] = info.saving;
  out["saveError"] = or_null(info.save_error);
  out["copyError"] = or_null(info.copy_error);
  out["link"] = share_state_json(info.link);
  return out;
}

Result<ToastInfo> toast_info(shell::App& app) {
  auto state = delivery_state(app);
  if (!state) return fail(kNothingCopied);
  ToastInfo info;
  std::optional<std::filesystem::path> saved_path;
  std::optional<capture::FitReport> fit;
  bool naming = false;
  {
    auto last = state->last_capture.lock();
    if (!last) return fail(last.error());
    // Behind the lock result and its guard sits an optional, which reset_toast_state empties.
    if (!**last) return fail(kNothingCopied);
    const LastCapture& capture = ***last;
    if (capture.image) {
      info.width = capture.image->width;
      info.height = capture.image->height;
    }
    info.copy_error = capture.copy_error;
    // Only the last capture is required: from here on, a part whose lock fails keeps its default
    // and the call still succeeds.
    if (auto saved = state->last_saved.lock()) saved_path = **saved;
    if (auto report = state->fit_report.lock()) fit = **report;
    if (auto save = state->save_state.lock()) {
      info.saving = (*save)->phase == SaveState::Phase::Saving;
      if ((*save)->phase == SaveState::Phase::Failed) info.save_error = (*save)->error;
    }
    // A naming counts only for the toast it was stored for: a stored 4 against a counter already
    // moved on to 5 leaves the flag false.
    if (auto named = state->naming_generation.lock())
      naming = **named && ***named == state->toast_generation.load();
    if (auto library = library::library_state(app))
      if (auto share = library->share_link_state.lock()) info.link = **share;
    if (auto prefs = app.state<settings::Prefs>()) {
      auto look = prefs->read([](const settings::Settings& s) { return s.toolbar_look; });
      if (look) info.toolbar_look = *look;
    }
  }
  // The saved file's size is read from the disk after the lock is let go.
  if (saved_path) {
    // The fit report and the naming flag travel inside the saved file's info, so without a saved
    // path both are dropped.
    info.saved = saved_info(*saved_path, fit);
    info.saved->naming = naming;
  }
  return info;
}

}  // namespace tr::delivery
