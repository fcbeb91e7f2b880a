/*
 * Routes a share id to a web page, the application chooser or the printer, and prints picture
 * bytes sent by the editor. Choosing an application and printing post their window work to the
 * main thread and block until it reports back. That is why those commands are registered as Async:
 * blocking the main thread would stop the loop that has to run the posted job.
 */
#include "delivery/share_commands.h"

#include <future>
#include <memory>
#include <span>
#include <string>

#include "delivery/drag_commands.h"
#include "delivery/share_print.h"
#include "delivery/share_targets.h"
#include "platform/open_with_chooser.h"
#include "platform/open_with_system.h"
#include "platform/printer.h"
#include "shell/args.h"

namespace tr::delivery {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

Result<Answer> answer_of(const Status& status) {
  if (!status) return fail(status.error());
  return Answer::null();
}

Result<Answer> share_targets_command(App&, Invoke&) {
  return Answer::of_text(share_targets_json());
}

// The last capture, written as its drag file, printed from a copy in the print folder.
Status print_last_capture(App& app) {
  auto record = prepare_drag_file(app);
  if (!record) return fail(record.error());
  auto copy = print_copy_of(record->file.path);
  if (!copy) return fail(copy.error());
  return print_on_main_thread(app, *copy, true);
}

Result<Answer> share_to(App& app, Invoke& invoke) {
  auto id = shell::read_text(invoke, "id");
  if (!id) return fail(id.error());
  // Web ids are looked up first. "windows" and "print" have no address, so they fall through to
  // their own branches, and an unknown id reaches the failure at the end.
  if (auto address = web_share_address(*id)) return answer_of(open_web_share(*address));
  if (*id == "windows") return answer_of(share_with_chosen_app(app));
  if (*id == "print") return answer_of(print_last_capture(app));
  return fail(kNoSuchShare);
}

Result<Answer> editor_print(App& app, Invoke& invoke) {
  if (!invoke.raw) return fail(kExpectedPngBytes);
  const std::span<const std::uint8_t> bytes(invoke.bytes);
  // Checked before the print file is made, because making one empties the print folder: bytes that
  // are not a PNG leave the previous print file in place.
  if (!has_png_signature(bytes)) return fail(platform::kNotAPngPicture);
  auto file = print_file_of(bytes);
  if (!file) return fail(file.error());
  return answer_of(print_on_main_thread(app, *file, false));
}

}  // namespace

Status open_web_share(std::string_view address) {
  if (!is_secure_web_address(address)) return fail(kNotSecureAddress);
  return platform::open_with_system(address);
}

Status share_with_chosen_app(App& app, std::chrono::milliseconds wait) {
  auto record = prepare_drag_file(app);
  if (!record) return fail(record.error());
  // The chosen application may open the file late, or again: it stays until the program ends.
  hand_out_drag_generation(record->file.toast_generation);
  // Shared with the posted job, which may run after the wait below has timed out and this function
  // has returned. It can then still set its result, and the chooser may still appear.
  auto answer = std::make_shared<std::promise<Status>>();
  auto future = answer->get_future();
  const bool posted = app.post_main([answer, path = record->file.path] {
    answer->set_value(platform::open_with_chosen_app(path, "image/png"));
  });
  if (!posted) return fail("the main loop has ended");
  if (future.wait_for(wait) != std::future_status::ready) return fail(kShareNotStarted);
  return future.get();
}

void register_share_commands(shell::CommandTable& table) {
  table.add("share_targets", Runs::Main, share_targets_command);
  table.add("share_to", Runs::Async, share_to);
  table.add("editor_print", Runs::Async, editor_print);
}

}  // namespace tr::delivery
