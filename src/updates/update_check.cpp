/*
 * Runs one update check from its guards to the download, and repeats it on a timer.
 * run_update_check takes the running flag, asks the endpoints and reports each outcome through the
 * shared status. A found update goes into the shared state, where the download step, which is
 * given only the app, can reach it. The timer and direct callers use the same function, so the
 * flag settles who runs.
 */
#include "updates/update_check.h"

#include <chrono>
#include <filesystem>
#include <stop_token>

#include "base/log.h"
#include "config/data_folder.h"
#include "settings/prefs.h"
#include "updates/update_config.h"
#include "updates/update_counted.h"
#include "updates/update_download.h"
#include "updates/update_install.h"
#include "updates/update_status.h"

namespace tr::updates {

namespace {

constexpr auto kCheckTimeout = std::chrono::seconds(30);
constexpr auto kDownloadTimeout = std::chrono::seconds(600);
constexpr auto kFirstCheckPause = std::chrono::seconds(30);
constexpr auto kCheckInterval = std::chrono::seconds(86'400);

// Invalid addresses are left out instead of failing the check, so the list may be empty. The at()
// lookups throw on missing entries and rely on updates_configured having passed before.
std::vector<std::string> endpoint_list(const UpdaterConfig& config, const CountedKeys& keys) {
  std::vector<std::string> endpoints;
  const std::string counted = counted_endpoint(config.counted_base, keys);
  if (auto parsed = parse_url(counted))
    endpoints.push_back(counted);
  else
    log::warn(kUpdatesLogTarget, "the counted update URL is invalid: {}", parsed.error());
  const auto& updater = config.plugins.at("updater");
  for (const auto& entry : updater.at("endpoints"))
    if (entry.is_string() && parse_url(entry.get_ref<const std::string&>()))
      endpoints.push_back(entry.get<std::string>());
  return endpoints;
}

// Also none when the lock fails; the check then goes on as if nothing had been downloaded.
std::optional<std::string> downloaded_version(Updates& updates) {
  auto downloaded = updates.downloaded.lock();
  if (!downloaded || !**downloaded) return std::nullopt;
  return (**downloaded)->update.version;
}

// Keeps the dates of an answered check, when they changed.
void keep_check_dates(const std::optional<std::filesystem::path>& folder,
                      const std::optional<Counted>& record, const Counted& today) {
  // Nothing is written without a folder or when the dates equal the stored ones, so repeated
  // checks with the same dates leave the file alone.
  if (!folder || (record && *record == today)) return;
  if (auto written = write_counted_file(*folder, today); !written)
    log::warn(kUpdatesLogTarget, "could not keep the update check's date: {}", written.error());
}

// Missing or unreadable preferences count as switched on.
bool auto_update_setting(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return true;
  auto current = prefs->read([](const settings::Settings& s) { return s.auto_update; });
  return current ? *current : true;
}

}  // namespace

void run_update_check(shell::App& app, bool asked, bool automatic) {
  auto updates = app.state<Updates>();
  if (!updates) return;
  const UpdaterConfig config = updater_config();
  // Must come before endpoint_list, whose lookups need these settings to be there.
  if (!updates_configured(config.plugins)) {
    change_update_status(app, [](UpdateStatusRecord& status) {
      status.message = "This build doesn't check for updates.";
    });
    return;
  }

  CheckRunningFlag flag(*updates);
  // A caller that finds the flag taken leaves without touching the status, so the messages of the
  // running check stay.
  if (!flag.taken()) {
    log::info(kUpdatesLogTarget, "update check skipped: one is already running");
    return;
  }
  const auto already_downloaded = downloaded_version(*updates);
  change_update_status(app, [](UpdateStatusRecord& status) {
    status.checking = true;
    status.message.reset();
  });

  std::optional<std::filesystem::path> folder;
  std::optional<Counted> record;
  // Without a data folder the check still runs; it has no earlier record and its dates are not
  // kept.
  if (auto found = config::app_data_folder(std::nullopt)) {
    folder = *found;
    record = read_counted_file(*found / kUpdateCheckFileName);
  }
  // Taken once, so the dates behind the request and the ones stored after the answer agree even
  // when the check passes midnight.
  const Counted today = counted_dates_now();
  const auto endpoints = endpoint_list(config, counted_keys(record, today, updates->first_run.load()));

  auto facility = configured_update_facility(config);
  facility.stop_on(app.stop_token());
  auto answer = facility.check(endpoints, kCheckTimeout);
  if (!answer) {
    log::warn(kUpdatesLogTarget, "update check failed: {}", answer.error().text);
    change_update_status(app, [&](UpdateStatusRecord& status) {
      status.checking = false;
      status.message = update_error_message(answer.error());
    });
    return;
  }
  // Comes after the failure return above: an unanswered check leaves the old record, and the next
  // one counts from the last that got through.
  keep_check_dates(folder, record, today);

  if (!*answer) {
    change_update_status(app, [](UpdateStatusRecord& status) {
      status.checking = false;
      status.available.reset();
      status.message = "You're up to date.";
    });
    return;
  }

  UpdateDescription update = std::move(**answer);
  // An empty optional never equals a version, so this holds only when that same version is already
  // waiting to be installed.
  if (already_downloaded == update.version) {
    publish_update_status(app);
    return;
  }
  // Tested before the update is offered, so nothing is downloaded that could not be installed in
  // this place.
  if (auto folder_ok = installable_here(); !folder_ok) {
    log::info(kUpdatesLogTarget, "Tessarune {} is available but can't be installed here: {}",
              update.version, folder_ok.error());
    change_update_status(app, [&](UpdateStatusRecord& status) {
      status.checking = false;
      status.available.reset();
      status.message = not_installable_message(update.version);
    });
    return;
  }

  update.download_timeout = kDownloadTimeout;
  // Copied before the move below, since the status still needs the version afterwards.
  const std::string version = update.version;
  if (auto available = updates->available.lock()) **available = std::move(update);
  change_update_status(app, [&](UpdateStatusRecord& status) {
    status.checking = false;
    status.available = version;
    status.message = format("Tessarune {} is available.", version);
  });
  // The flag stays taken for the download.
  if (asked || automatic) download_and_verify_update(app);
}

void update_thread(shell::App& app, const std::stop_token& stop) {
  if (!shell::sleep_unless_stopped(stop, kFirstCheckPause)) return;
  do {
    // The setting is read again for each round, so a change takes effect without a restart. When
    // it is off, a found version is still announced but not downloaded.
    run_update_check(app, false, auto_update_setting(app));
  } while (shell::sleep_unless_stopped(stop, kCheckInterval));
}

void start_update_thread(shell::App& app) {
  if (!updates_configured()) return;
  // The thread keeps a reference to the app, which holds because the app owns the thread and joins
  // it.
  if (!app.start_thread([&app](std::stop_token stop) { update_thread(app, stop); }))
    log::warn(kUpdatesLogTarget, "the update thread could not be started");
}

}  // namespace tr::updates
