// What the fuzz targets share: a failed property ends the run like a crash (libFuzzer then keeps
// the input), a scratch folder for readers that take a file, and the input as text.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tr::fuzz {

// Ends the run with the property's name when it does not hold.
#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__,   \
                   #condition);                                                  \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process under the temporary folder (scripts/test points TMPDIR at memory,
// since readers that take a file write and rename there on every input), removed at exit.
inline const std::filesystem::path& scratch_folder() {
  // Never destroyed, so the exit handler below can still use it.
  static const auto* folder = [] {
    auto* made = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("tessarune-fuzz-" + std::to_string(::getpid())));
    std::error_code error;
    std::filesystem::remove_all(*made, error);
    std::filesystem::create_directories(*made);
    return made;
  }();
  static const bool cleanup = [] {
    return std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    }) == 0;
  }();
  (void)cleanup;
  return *folder;
}

// Empties the scratch folder and writes `bytes` to `name` in it; answers the file's path.
inline std::filesystem::path scratch_file(std::string_view name, std::string_view bytes) {
  const auto& folder = scratch_folder();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    std::filesystem::remove_all(entry.path(), error);
  const std::filesystem::path path = folder / std::string(name);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace tr::fuzz
