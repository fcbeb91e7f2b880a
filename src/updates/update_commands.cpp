/*
 * Connects the page's update and About commands to the functions that do the work. Checking,
 * asking for the status and downloading all answer with the current status as JSON, while
 * restarting and opening the release notes can fail with an error for the page. The table decides
 * on which thread each command runs.
 */
#include "updates/update_commands.h"

#include <algorithm>

#include "base/log.h"
#include "config/app_config.h"
#include "platform/open_with_system.h"
#include "shell/app.h"
#include "shell/args.h"
#include "updates/pending_update.h"
#include "updates/update_check.h"
#include "updates/update_download.h"
#include "updates/update_status.h"

namespace tr::updates {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

constexpr std::string_view kReleaseNotesPage = "https://tessarune.app/changelog/";

Answer status_answer(App& app) {
  return Answer::of_text(update_status_json(current_update_status(app)));
}

Result<Answer> check_for_updates(App& app, Invoke&) {
  // Returns after the check and any download it started, so the status read next shows their
  // result. If another check was running, it shows that one's progress.
  run_update_check(app, true, true);
  return status_answer(app);
}

Result<Answer> update_status(App& app, Invoke&) { return status_answer(app); }

Result<Answer> download_update(App& app, Invoke&) {
  if (auto updates = app.state<Updates>()) {
    // A download takes the same flag as a check, so the two never overlap. The flag must live
    // until the download returns.
    CheckRunningFlag flag(*updates);
    if (flag.taken())
      download_and_verify_update(app);
    else
      log::info(kUpdatesLogTarget, "update download skipped: a check or download is already running");
  }
  return status_answer(app);
}

Result<Answer> restart_to_update(App& app, Invoke&) {
  // Success comes back only when no update was waiting, since an installed one restarts the
  // program.
  if (auto restarted = install_pending_update(app, AfterInstall::Restart); !restarted) return fail(restarted.error());
  return Answer::null();
}

Result<Answer> app_version(App&, Invoke&) {
  return Answer::of(shell::Json(std::string(config::kPackage.version)));
}

Result<Answer> open_release_notes(App&, Invoke& invoke) {
  auto version = shell::read_text(invoke, "version");
  if (!version) return fail(version.error());
  auto address = release_notes_address(*version);
  // The version is text from the page; it reaches the system's opener only after passing this
  // function's character test.
  if (!address) return fail(address.error());
  if (auto opened = platform::open_with_system(*address); !opened) return fail(opened.error());
  return Answer::null();
}

}  // namespace

Result<std::string> release_notes_address(std::string_view version) {
  // Only digits and dots can enter the address: "1.12.3" ends in "#v1-12-3", while "1.2.0-beta" is
  // refused.
  const bool usable = !version.empty() && version.size() <= 20 &&
                      std::all_of(version.begin(), version.end(),
                                  [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
  if (!usable) return fail("That isn't a Tessarune version.");
  std::string fragment(version);
  std::replace(fragment.begin(), fragment.end(), '.', '-');
  return std::string(kReleaseNotesPage) + "#v" + fragment;
}

void register_update_commands(shell::CommandTable& table) {
  // The check and the download wait on the network and must stay off the main thread;
  // restart_to_update has to be on it, as install_pending_update requires.
  table.add("check_for_updates", Runs::Blocking, check_for_updates);
  table.add("update_status", Runs::Main, update_status);
  table.add("download_update", Runs::Blocking, download_update);
  table.add("restart_to_update", Runs::Main, restart_to_update);
  table.add("app_version", Runs::Main, app_version);
  table.add("open_release_notes", Runs::Main, open_release_notes);
}

}  // namespace tr::updates
