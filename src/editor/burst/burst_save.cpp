/*
 * Copies chosen frames of the stored burst into a new folder of their own. burst_save reads the
 * save folder and takes a snapshot under the lock, then hands both to burst_save_task on the
 * blocking pool, so the slow copying holds no lock. When the copies are done the lock is taken
 * once more to note where they went. Failures travel back as finished sentences for the page.
 */
#include "editor/burst/burst_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "capture/saving/date_time_name.h"
#include "settings/save_folder.h"
#include "shell/blocking_call.h"

namespace tr::editor::burst {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

// "{the system's sentence} ({file})", as the atomic writer words its failures.
std::string file_error(int error, const fs::path& file) {
  return errno_text(error) + " (" + file.string() + ")";
}

// The frame file copied under `target` through the atomic writer; the failure's text.
std::optional<std::string> copy_frame(const fs::path& source, const fs::path& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return file_error(errno, source);
  // Each failure below returns before the commit, which is reached only once the source has been
  // read to its end.
  auto out = AtomicFile::replacing(target);
  if (!out) return out.error().text();
  std::vector<std::uint8_t> chunk(kCopyChunk);
  for (;;) {
    const ssize_t got = ::read(in.get(), chunk.data(), chunk.size());
    // A signal interrupted the read before any byte arrived, so the same read is simply tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return file_error(errno, source);
    if (got == 0) break;
    // A read may give less than a full chunk; only the bytes it gave are written.
    auto written = out->write(std::span<const std::uint8_t>(chunk.data(), std::size_t(got)));
    if (!written) return written.error().text();
  }
  if (auto committed = out->commit(); !committed) return committed.error().text();
  return std::nullopt;
}

// A new folder in `parent`: the name, then "name (2)", "name (3)", ...; each made only when
// free, so two saves never share one.
tl::expected<fs::path, int> make_new_folder(const fs::path& parent, const std::string& name) {
  // mkdir tests and creates in one step, so two saves racing for the same name can't both get it.
  // The first try is the bare name, the second "name (2)". Only EEXIST moves on to the next
  // number; any other error, such as a missing permission, would repeat forever and is answered
  // instead.
  for (std::uint64_t n = 1;; ++n) {
    fs::path folder = parent / (n == 1 ? name : name + " (" + std::to_string(n) + ")");
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST) return tl::unexpected(errno);
  }
}

}  // namespace

Result<BurstSnapshot> burst_snapshot(Bursting& bursting) {
  auto stored = bursting.stored.lock();
  if (!stored) return fail(std::move(stored.error()));
  // The layers are the lock's result, the guard and the optional burst, hence three stars for the
  // burst itself below.
  if (!**stored) return fail(kFramesGone);
  const StoredBurst& burst = ***stored;
  // Only paths and times are copied, not thumbnails. The shared folder keeps the files in place
  // after the lock is released.
  BurstSnapshot snapshot{{}, burst.folder, burst.started};
  snapshot.frames.reserve(burst.frames.size());
  for (const BurstFrame& frame : burst.frames) snapshot.frames.push_back({frame.path, frame.ms});
  return snapshot;
}

void remember_burst_save(Bursting& bursting, const fs::path& folder) {
  auto stored = bursting.stored.lock();
  // A burst that is gone by now is no error: the files are saved, there is just nothing left to
  // note it on.
  if (stored && **stored) (**stored)->saved_to = folder;
}

std::string burst_folder_name(std::chrono::system_clock::time_point started) {
  return capture::local_time_text("Tessarune burst %Y-%m-%d at %H.%M.%S", started);
}

std::string saved_frame_name(std::size_t number, std::uint64_t ms) {
  char name[96];
  // 2540 ms at index 4 becomes "Frame 005 at 2.5 s.png". Frames less than a tenth of a second
  // apart can show the same time; the number keeps their names distinct.
  std::snprintf(name, sizeof name, "Frame %03zu at %.1f s.png", number,
                static_cast<double>(ms) / 1000.0);
  return name;
}

std::string cannot_save_in(const fs::path& folder, const std::string& error) {
  return "Couldn't save: " + folder.string() + " (" + error +
         "). Choose another folder in Settings › Output.";
}

std::string cannot_save(const std::string& error) {
  return "Couldn't save: " + error + ". Choose another folder in Settings › Output.";
}

Result<fs::path> burst_save_task(const BurstSnapshot& snapshot,
                                 const std::vector<std::size_t>& indices,
                                 const fs::path& save_folder) {
  std::vector<std::size_t> chosen = indices;
  if (chosen.empty())
    for (std::size_t i = 0; i < snapshot.frames.size(); ++i) chosen.push_back(i);
  // All indexes are checked before anything is created, so a stale one leaves no empty folder
  // behind.
  for (std::size_t index : chosen)
    if (index >= snapshot.frames.size()) return fail(kFrameMissing);

  std::error_code made;
  fs::create_directories(save_folder, made);
  // A save folder that already exists is not an error here.
  if (made) return fail(cannot_save_in(save_folder, errno_text(made.value())));
  auto folder = make_new_folder(save_folder, burst_folder_name(snapshot.started));
  if (!folder) return fail(cannot_save_in(save_folder, errno_text(folder.error())));

  for (std::size_t index : chosen) {
    const BurstSnapshot::Frame& frame = snapshot.frames[index];
    // Named by the frame's place in the burst, not in the selection. An index given twice
    // therefore yields the same name, and the later copy replaces the earlier.
    if (auto failure = copy_frame(frame.path, *folder / saved_frame_name(index + 1, frame.ms)))
      return fail(cannot_save(*failure));
  }
  return *folder;
}

Result<SavedTo> burst_save(shell::App& app, Bursting& bursting,
                           const std::vector<std::size_t>& indices) {
  auto save_folder = settings::save_folder(app);
  if (!save_folder) return fail(std::move(save_folder.error()));
  auto snapshot = burst_snapshot(bursting);
  if (!snapshot) return fail(std::move(snapshot.error()));
  // The job owns its snapshot, indexes and folder, so it depends on nothing the review window may
  // drop. The outer result tells whether the job ran, the inner one whether the save worked; both
  // must be checked before the path is read.
  auto saved = shell::run_blocking<Result<fs::path>>(
      app, "burst_save_task",
      [snapshot = std::move(*snapshot), indices, folder = *save_folder] {
        return burst_save_task(snapshot, indices, folder);
      });
  if (!saved) return fail(std::move(saved.error()));
  if (!*saved) return fail(std::move(saved->error()));
  const fs::path& folder = **saved;
  remember_burst_save(bursting, folder);
  log::info("tessarune_lib", "saved burst to {}", folder.string());
  return saved_to(folder, folder);
}

}  // namespace tr::editor::burst
