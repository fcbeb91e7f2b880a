/*
 * Lists stored share links, copies one to the clipboard and starts a new one. Two locks of the
 * library state are involved: share_link_lock is held while the links file is read, and
 * share_link_state guards the progress of the current attempt. Starting a link records the
 * Creating phase, hands over to a worker and returns at once; the worker reports through that same
 * state and an event to the toast.
 */
#include "delivery/share_link_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "capture/clipboard.h"
#include "config/data_folder.h"
#include "delivery/delivery_state.h"
#include "delivery/last_capture.h"
#include "library/library_state.h"
#include "library/share_links.h"
#include "shell/app.h"
#include "shell/args.h"

namespace tr::delivery {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Json;
using shell::Runs;

// The library state is managed before the shell runs; its absence is a broken start-up.
Result<std::shared_ptr<library::LibraryState>> library_state(App& app, const Invoke& invoke) {
  auto state = library::library_state(app);
  if (!state) return fail(format("state not managed for field `state` on command `{}`", invoke.command));
  return state;
}

Result<std::vector<library::SharedLink>> stored_links(library::LibraryState& state) {
  // Held until the function returns, so the file is loaded under it.
  auto held = state.share_link_lock.lock();
  if (!held) return fail(held.error());
  auto folder = config::app_data_folder();
  // Having no data folder counts as having no links: the page gets an empty list, not an error.
  if (!folder) return std::vector<library::SharedLink>{};
  return library::load_share_links(*folder / "share-links.json", library::now_unix_ms());
}

Result<Answer> share_links(App& app, Invoke& invoke) {
  auto state = library_state(app, invoke);
  if (!state) return fail(state.error());
  auto links = stored_links(**state);
  if (!links) return fail(links.error());
  Json list = Json::array();
  for (const auto& link : *links) list.push_back(library::to_json(link));
  return Answer::of(std::move(list));
}

Result<Answer> copy_share_link(App& app, Invoke& invoke) {
  auto id = shell::read_text(invoke, "id");
  if (!id) return fail(id.error());
  auto state = library_state(app, invoke);
  if (!state) return fail(state.error());
  // This is the lock stored_links takes for itself, so that function must not be called from here.
  // It stays held through the search and the clipboard copy.
  auto held = (*state)->share_link_lock.lock();
  if (!held) return fail(held.error());
  auto folder = config::app_data_folder();
  const auto links = folder ? library::load_share_links(*folder / "share-links.json",
                                                        library::now_unix_ms())
                            : std::vector<library::SharedLink>{};
  for (const auto& link : links) {
    if (link.id != *id) continue;
    if (auto copied = capture::copy_text_to_clipboard(app, link.link); !copied)
      return fail(format("Couldn't copy to the clipboard ({}). Try again, or press Save to keep it as a file.",
                         copied.error()));
    return Answer::null();
  }
  // Also reached when there is no data folder, since the list is then empty.
  return fail("That link has expired or was deleted.");
}

Result<Answer> start_share_link(App& app, Invoke& invoke) {
  auto expiry = shell::read_text(invoke, "expiry");
  if (!expiry) return fail(expiry.error());
  auto password = shell::read_optional_text(invoke, "password");
  if (!password) return fail(password.error());
  auto state = library_state(app, invoke);
  if (!state) return fail(state.error());
  auto delivered = delivery_state(app);
  if (!delivered) return fail(format("state not managed for field `state` on command `{}`", invoke.command));
  // The values are matched exactly, and before the share state is touched, so a wrong choice
  // leaves an earlier attempt's state as it was.
  if (*expiry != "1d" && *expiry != "30d" && *expiry != "1y" && *expiry != "life")
    return fail("Choose how long the link lasts: 1 day, 30 days, 1 year or lifetime.");
  auto capture = last_capture_for_drag(*delivered);
  if (!capture) return fail(capture.error());
  {
    // The inner scope releases this lock before the job is submitted, as the worker takes the same
    // one. Assigning a fresh ShareState drops whatever an earlier attempt left behind.
    auto share = (*state)->share_link_state.lock();
    if (!share) return fail(share.error());
    **share = library::ShareState{};
    (*share)->phase = library::ShareState::Phase::Creating;
  }
  // Making the link itself arrives with share links.
  app.workers().submit([&app, state = *state, delivered, generation = capture->toast_generation] {
    const std::string sentence = "Share links aren't available in this build yet.";
    if (auto share = state->share_link_state.lock()) {
      // The generation was taken from the capture when the command ran. If it has moved on since,
      // say from 7 to 8, the result belongs to an older toast, so neither the state nor the event
      // is sent.
      if (delivered->toast_generation.load() != generation) return;
      **share = library::ShareState{};
      (*share)->phase = library::ShareState::Phase::Failed;
      (*share)->error = sentence;
    }
    // The lock's scope has ended here, so the event goes out without it being held.
    app.emit_to("toast", "toast:link-failed", Json(sentence));
  });
  return Answer::null();
}

}  // namespace

void register_share_link_commands(shell::CommandTable& table) {
  table.add("share_links", Runs::Main, share_links);
  table.add("copy_share_link", Runs::Main, copy_share_link);
  table.add("start_share_link", Runs::Main, start_share_link);
}

}  // namespace tr::delivery
