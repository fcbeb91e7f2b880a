/*
 * Answers the review page's commands from the burst kept in Bursting. The handlers parse
 * arguments, fetch the shared state and wrap results, while the functions below them need only a
 * Bursting and take its `stored` lock anew for each lookup. Frame files are read and decoded after
 * that lock is released, so a slow disk doesn't hold up other users of the burst. The burst may
 * vanish between two calls, so a lookup tests again that it exists and answers kFramesGone if not.
 */
#include "editor/burst/review_commands.h"

#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_helpers.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/clipboard.h"
#include "capture/imaging/capture_error.h"
#include "capture/imaging/png_decode.h"
#include "editor/burst/burst_gif.h"
#include "editor/burst/burst_save.h"
#include "editor/burst/review_guard.h"
#include "platform/home_relative_folder.h"
#include "platform/opener.h"
#include "settings/save_folder.h"
#include "shell/args.h"

namespace tr::editor::burst {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

// Frames are decoded under the same memory limit as kept captures.
constexpr std::uint64_t kFrameDecodeLimit = std::uint64_t{512} << 20;

// The shared_ptr keeps the state alive for as long as the handler holds it.
Result<std::shared_ptr<Bursting>> bursting_of(App& app, const Invoke& invoke) {
  if (auto bursting = app.state<Bursting>()) return bursting;
  return fail(format("state not managed for field `bursting` on command `{}`", invoke.command));
}

// A save folder that can't be found fails the whole command, even while a burst is stored.
Result<Answer> burst_info(App& app, Invoke& invoke) {
  auto bursting = bursting_of(app, invoke);
  if (!bursting) return fail(bursting.error());
  auto folder = settings::save_folder(app);
  if (!folder) return fail(folder.error());
  auto info = burst_info_json(**bursting, platform::home_relative_folder(*folder));
  if (!info) return fail(info.error());
  return Answer::of_text(std::move(*info));
}

// The bytes `read` answers for the frame the `index` argument names.
Result<std::vector<std::uint8_t>> frame_of_argument(
    App& app, Invoke& invoke,
    Result<std::vector<std::uint8_t>> (*read)(Bursting&, std::size_t)) {
  // Parsed before the state is looked up, so a bad index is what gets reported when both are
  // wrong.
  auto index = shell::read_index(invoke, "index");
  if (!index) return fail(index.error());
  auto bursting = bursting_of(app, invoke);
  if (!bursting) return fail(bursting.error());
  return read(**bursting, *index);
}

Result<Answer> burst_thumb(App& app, Invoke& invoke) {
  auto thumbnail = frame_of_argument(app, invoke, burst_thumbnail);
  if (!thumbnail) return fail(thumbnail.error());
  return Answer::raw(std::move(*thumbnail));
}

Result<Answer> burst_frame(App& app, Invoke& invoke) {
  auto bytes = frame_of_argument(app, invoke, burst_frame_bytes);
  if (!bytes) return fail(bytes.error());
  return Answer::raw(std::move(*bytes));
}

Result<Answer> burst_copy(App& app, Invoke& invoke) {
  auto bytes = frame_of_argument(app, invoke, burst_frame_bytes);
  if (!bytes) return fail(bytes.error());
  // The clipboard call takes an image, so the PNG file is decoded again. One that no longer
  // decodes gets the same answer as a missing one.
  auto image = capture::decode_png(*bytes, kFrameDecodeLimit);
  if (!image) return fail(kFramesGone);
  if (auto copied = capture::copy_image_to_clipboard(app, std::move(*image)); !copied)
    return fail(capture::capture_error_message(capture::CaptureError::clipboard(copied.error())));
  return Answer::null();
}

Result<Answer> burst_reveal(App& app, Invoke&) {
  std::optional<std::filesystem::path> saved;
  // Missing state, a failed lock and an absent burst all leave `saved` empty, which leads on to
  // the save folder. The path is copied out so that the lock is released before the file manager
  // opens.
  if (auto bursting = app.state<Bursting>())
    if (auto stored = bursting->stored.lock(); stored && **stored) saved = (**stored)->saved_to;
  if (saved) {
    platform::open_in_file_manager(*saved);
    return Answer::null();
  }
  auto folder = settings::save_folder(app);
  if (!folder) {
    // Failures from here on are only logged; the page still gets null.
    log::warn("tessarune_lib::burst", "couldn't find the save folder: {}", folder.error());
    return Answer::null();
  }
  std::error_code error;
  // The folder may not exist before the first save. One that is already there sets no error.
  std::filesystem::create_directories(*folder, error);
  if (error) {
    log::warn("tessarune_lib::burst", "couldn't make {}: {}", folder->string(), error.message());
    return Answer::null();
  }
  platform::open_in_file_manager(*folder);
  return Answer::null();
}

// Answers null once the guard has run. If it put up a question, the user's reply comes later,
// through on_delete_burst_answer.
Result<Answer> close_burst(App& app, Invoke&) {
  if (auto bursting = app.state<Bursting>()) confirm_burst_close(app, *bursting);
  return Answer::null();
}

// The common path of both save commands. `save` does the work and answers a Result holding the
// SavedTo that becomes the JSON text.
template <class Save>
Result<Answer> save_frames(App& app, Invoke& invoke, Save&& save) {
  auto indices = shell::read_indexes(invoke, "indices");
  if (!indices) return fail(indices.error());
  auto bursting = bursting_of(app, invoke);
  if (!bursting) return fail(bursting.error());
  auto saved = save(app, **bursting, *indices);
  if (!saved) return fail(saved.error());
  return Answer::of_text(saved_to_json(*saved));
}

}  // namespace

Result<std::string> burst_info_json(Bursting& bursting, const std::string& folder) {
  // ordered_json keeps insertion order, so the assignments below fix the order of the keys; plain
  // json would sort them.
  nlohmann::ordered_json info;
  {
    auto stored = bursting.stored.lock();
    if (!stored) return fail(stored.error());
    // The first star opens the lock's Result, the second the guard, and a third the optional burst
    // inside it.
    if (!**stored) return fail(kFramesGone);
    const StoredBurst& burst = ***stored;
    std::vector<std::uint64_t> times;
    times.reserve(burst.frames.size());
    // Entry i is the time of frame i, so a position in this list is also the index the other
    // functions take.
    for (const BurstFrame& frame : burst.frames) times.push_back(frame.ms);
    info["count"] = burst.frames.size();
    info["width"] = burst.width;
    info["height"] = burst.height;
    info["times"] = std::move(times);
  }
  info["folder"] = folder;
  // The default error handler throws on text that isn't UTF-8, which a folder name can contain;
  // replace substitutes the bad bytes instead.
  return info.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::vector<std::uint8_t>> burst_thumbnail(Bursting& bursting, std::size_t index) {
  auto stored = bursting.stored.lock();
  if (!stored) return fail(stored.error());
  // With 3 frames, index 2 is the last one accepted and 3 gives kFramesGone. The burst has to be
  // tested first, because the size is read through it.
  if (!**stored || index >= (**stored)->frames.size()) return fail(kFramesGone);
  // The copy is made while the lock is still held. An empty thumbnail is passed on as it is.
  return (**stored)->frames[index].thumbnail;
}

Result<std::filesystem::path> burst_frame_path(Bursting& bursting, std::size_t index) {
  auto stored = bursting.stored.lock();
  if (!stored) return fail(stored.error());
  if (!**stored || index >= (**stored)->frames.size()) return fail(kFramesGone);
  return (**stored)->frames[index].path;
}

Result<std::vector<std::uint8_t>> burst_frame_bytes(Bursting& bursting, std::size_t index) {
  auto path = burst_frame_path(bursting, index);
  if (!path) return fail(path.error());
  auto text = read_whole_file(*path);
  // The burst can be dropped after its path was copied, so a failed read counts as frames gone.
  if (!text) return fail(kFramesGone);
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

void register_burst_review_commands(shell::CommandTable& table) {
  table.add("burst_info", Runs::Main, burst_info);
  // Runs on Main as it only copies bytes from memory, whereas burst_frame reads a file.
  table.add("burst_thumb", Runs::Main, burst_thumb);
  table.add("burst_frame", Runs::Async, burst_frame);
  table.add("burst_copy", Runs::Async, burst_copy);
  table.add("burst_reveal", Runs::Main, burst_reveal);
  table.add("close_burst", Runs::Main, close_burst);
  table.add("burst_save", Runs::Async, [](App& app, Invoke& invoke) {
    return save_frames(app, invoke, [](App& a, Bursting& b, const std::vector<std::size_t>& i) {
      return burst::burst_save(a, b, i);
    });
  });
  table.add("burst_save_gif", Runs::Async, [](App& app, Invoke& invoke) {
    return save_frames(app, invoke, [](App& a, Bursting& b, const std::vector<std::size_t>& i) {
      return burst::burst_save_gif(a, b, i);
    });
  });
}

}  // namespace tr::editor::burst
