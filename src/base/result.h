// Failures as values: a Result carries either the value or one user-facing sentence.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace tr {

// tl::expected with a sentence for the failure; a Result left unread is a compile warning, so
// a failure is never dropped by accident (write `(void)` with the reason where that is meant).
template <class T>
class [[nodiscard]] Result : public tl::expected<T, std::string> {
  using Base = tl::expected<T, std::string>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}

  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result& operator=(U&& other) {
    Base::operator=(std::forward<U>(other));
    return *this;
  }
};

// Two Results compare as their expected values do (tl's own overloads would be ambiguous).
template <class T, class U>
bool operator==(const Result<T>& a, const Result<U>& b) {
  return static_cast<const tl::expected<T, std::string>&>(a) ==
         static_cast<const tl::expected<U, std::string>&>(b);
}

// Marks the failure branch: `return fail("Couldn't save settings: disk full");`
inline tl::unexpected<std::string> fail(std::string sentence) {
  return tl::unexpected<std::string>(std::move(sentence));
}

// A Result that carries nothing on success.
using Status = Result<void>;

}  // namespace tr
