// Waiting for something another process or thread brings about, for end-to-end tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tr::test {

// Asks `done` every 25 ms until it holds; false when it still does not hold once the limit has
// passed.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

}  // namespace tr::test
