// Managed state of the update checks: the update the last check found, the status the pages
// are told, a verified download waiting to be installed, and two flags. Empty at start. Any
// thread; each part behind its own lock, held only to copy or replace a value, never two at
// once; a lock whose holder failed answers "poisoned lock: another task failed inside".
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "updates/update_manifest.h"

namespace tr::updates {

// What the pages are told, in this order.
struct UpdateStatusRecord {
  std::optional<std::string> available;  // found by the last check, not yet downloaded
  std::optional<std::string> ready;      // downloaded, verified and waiting
  std::optional<std::string> message;    // the last status sentence
  bool checking = false;                 // a check or a download is under way
};

struct DownloadedUpdate {
  UpdateDescription update;
  std::string bytes;  // the verified executable
};

struct Updates {
  Guarded<std::optional<UpdateDescription>> available;
  Guarded<UpdateStatusRecord> status;
  Guarded<std::optional<DownloadedUpdate>> downloaded;
  std::atomic<bool> check_running{false};  // a check or a download is running
  std::atomic<bool> first_run{false};      // reported with the next counted check
};

// Takes the check-running flag by one atomic exchange and gives it back when it goes. Any
// thread; never fails (taken() says whether the flag was free).
class CheckRunningFlag {
 public:
  explicit CheckRunningFlag(Updates& updates)
      : m_updates(&updates), m_taken(!updates.check_running.exchange(true)) {}
  ~CheckRunningFlag() {
    if (m_taken) m_updates->check_running.store(false);
  }
  CheckRunningFlag(const CheckRunningFlag&) = delete;
  CheckRunningFlag& operator=(const CheckRunningFlag&) = delete;
  // False when another check or download held the flag already.
  bool taken() const { return m_taken; }

 private:
  Updates* m_updates;
  bool m_taken;
};

}  // namespace tr::updates
