// A value behind its own lock. A holder that leaves by an exception marks the lock broken, and
// every later lock() fails with the internal fault text instead of handing out half-changed
// state. Any thread.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "base/result.h"

namespace tr {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)), m_exceptions(other.m_exceptions) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (!m_owner) return;
      if (std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
      m_owner->m_mutex.unlock();
    }
    T& operator*() { return m_owner->m_value; }
    T* operator->() { return &m_owner->m_value; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner) : m_owner(owner), m_exceptions(std::uncaught_exceptions()) {}
    Guarded* m_owner;
    int m_exceptions;
  };

  // Takes the lock, or fails with kPoisonedLock when an earlier holder failed inside.
  Result<Lock> lock() {
    m_mutex.lock();
    if (m_poisoned) {
      m_mutex.unlock();
      return fail(kPoisonedLock);
    }
    return Lock(this);
  }

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;
  T m_value{};
};

}  // namespace tr
