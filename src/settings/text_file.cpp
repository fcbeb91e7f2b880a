/*
 * Reads a file whole or replaces it whole through the base writer, keeping no state between calls
 * and turning a system error into one sentence that names the path.
 */
#include "settings/text_file.h"

#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/text.h"

namespace tr::settings {

namespace {

std::string system_failure(int error, const std::filesystem::path& path) {
  return format("{} ({})", errno_text(error), path.string());
}

}  // namespace

Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // A parent in the path that is a plain file counts as no file too: both give an empty optional,
  // and only other errors are failures.
  if (bytes.error() == std::errc::no_such_file_or_directory ||
      bytes.error() == std::errc::not_a_directory)
    return std::optional<std::string>();
  return fail(system_failure(bytes.error().value(), path));
}

Status replace_text_file(const std::filesystem::path& path, std::string_view text,
                         std::filesystem::perms mode) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // A folder that already exists leaves the code clear.
  if (made) return fail(system_failure(made.value(), folder));

  AtomicWriteOptions options;
  options.mode = mode;
  if (auto written = write_file_atomically(path, text, options); !written)
    return fail(written.error().text());
  return {};
}

}  // namespace tr::settings
