#include "updates/update_counted.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_helpers.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace tr::updates {

namespace {

std::string strftime_text(const std::tm& local, const char* pattern) {
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, length);
}

std::optional<Counted> counted_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  Counted dates;
  const std::pair<const char*, std::string*> fields[] = {
      {"day", &dates.day}, {"week", &dates.week}, {"month", &dates.month}};
  for (const auto& [key, target] : fields) {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    *target = it->get<std::string>();
  }
  return dates;
}

}  // namespace

Counted counted_dates(const std::tm& local) {
  return {strftime_text(local, "%Y-%m-%d"), strftime_text(local, "%G-W%V"),
          strftime_text(local, "%Y-%m")};
}

Counted counted_dates_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return counted_dates(local);
}

CountedKeys counted_keys(const std::optional<Counted>& record, const Counted& today,
                         bool first_run) {
  if (!record) return {true, true, true, first_run};
  return {record->day != today.day, record->week != today.week, record->month != today.month,
          false};
}

std::string counted_endpoint(std::string_view base, const CountedKeys& keys) {
  auto bit = [](bool on) { return on ? "1" : "0"; };
  return format("{}/v1/stable/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?d={}&w={}&m={}&n={}",
                base, bit(keys.d), bit(keys.w), bit(keys.m), bit(keys.n));
}

std::optional<Counted> read_counted_file(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  in.close();
  auto dates = counted_from_json(nlohmann::json::parse(text, nullptr, false));
  if (!dates) (void)move_aside_bad_file(file);
  return dates;
}

std::string counted_json(const Counted& dates) {
  nlohmann::ordered_json out;
  out["day"] = dates.day;
  out["week"] = dates.week;
  out["month"] = dates.month;
  return out.dump();
}

Status write_counted_file(const std::filesystem::path& folder, const Counted& dates) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(format("{}: {}", folder.string(), error.message()));

  const auto file = folder / kUpdateCheckFileName;
  const auto temporary = folder / (std::string(kUpdateCheckFileName) + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(format("{}: {}", temporary.string(), errno_text(errno)));
  Status written;
  if (const int error = write_all(fd, counted_json(dates))) written = fail(errno_text(error));
  if (written && ::fsync(fd) != 0) written = fail(errno_text(errno));
  if (::close(fd) != 0 && written) written = fail(errno_text(errno));
  if (written && ::rename(temporary.c_str(), file.c_str()) != 0) written = fail(errno_text(errno));
  if (!written) {
    std::filesystem::remove(temporary, error);
    return fail(format("{}: {}", file.string(), written.error()));
  }
  return {};
}

}  // namespace tr::updates
