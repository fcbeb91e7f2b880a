// The Send-to list as the settings page edits it: the rows with their state, the new lists
// that an edit, a restore or an added application make, and the one way a new list is stored
// and announced. Any thread (storing saves settings.json); failures are the sentences the
// commands answer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "settings/prefs.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "shell/json_args.h"

namespace tr::delivery {

struct SendListEntry {
  std::string id;
  std::string name;
  std::string monogram;
  bool installed = false;
  bool hidden = false;
  bool custom = false;
};

struct SendList {
  std::vector<SendListEntry> apps;  // the working list without removed entries
  bool removed_defaults = false;    // some entry of the working list is removed
};

SendList build_send_list(const std::vector<settings::SendEntry>& stored);

// {"apps":[{"id","name","monogram","installed","hidden","custom"}...],"removedDefaults":bool}.
std::string send_list_json(const SendList& list);

// One row of the page's list, in its order.
struct Placement {
  std::string id;
  bool hidden = false;
};

// {"id": text, "hidden": bool} (other keys ignored) or [id, hidden]; the failure is the JSON
// reader's message.
Result<Placement> placement_from_json(const shell::ArgValue& value);
Result<std::vector<Placement>> placements_from_json(const shell::ArgValue& value);

// The new stored list for the placements over the working list: the placed entries in their
// order (not removed, with the placement's `hidden`), then every built-in application left out,
// marked removed. User-added applications left out are gone.
std::vector<settings::SendEntry> placed_send_apps(const std::vector<settings::SendEntry>& working,
                                                  const std::vector<Placement>& placements);

// The entries not removed, then the removed ones brought back, each in its order.
std::vector<settings::SendEntry> restored_send_apps(
    const std::vector<settings::SendEntry>& working);

// The working list with the picked application added: a built-in application of that name is
// brought back (at the end) when removed and otherwise left as it is; a path already in the
// list changes nothing; anything else becomes the next free `custom-<n>` entry.
std::vector<settings::SendEntry> with_added_app(std::vector<settings::SendEntry> working,
                                                const std::filesystem::path& file,
                                                const std::string& name);

// The name a picked file is added under: a launcher file's display name, else the file name
// without its last extension, trimmed of white space. Fails with the "isn't an app" sentence
// when the file is neither a program nor a launcher file, or gives no name.
Result<std::string> app_name_to_add(const std::filesystem::path& file);

// Saves the list as `sendApps` under the settings lock, stores it, announces settings:changed
// and answers the new list's rows. On failure nothing changes.
Result<SendList> store_send_apps(shell::App& app, settings::Prefs& prefs,
                                 std::vector<settings::SendEntry> list);

// The same for `sendPaste`; answers the value stored.
Result<bool> store_send_paste(shell::App& app, settings::Prefs& prefs, bool enabled);

}  // namespace tr::delivery
