// Failures as values: a Result carries either the value or one user-facing sentence.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace tr {

template <class T>
using Result = tl::expected<T, std::string>;

// Marks the failure branch: `return fail("Couldn't save settings: disk full");`
inline tl::unexpected<std::string> fail(std::string sentence) {
  return tl::unexpected<std::string>(std::move(sentence));
}

// A Result that carries nothing on success.
using Status = Result<void>;

}  // namespace tr
