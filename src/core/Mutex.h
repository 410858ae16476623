#pragma once

#include <mutex>

#include "core/Object.h"

namespace brindle {

// A recursive mutex that scripts and reflective callers can reach by name; C++ code locks it
// with std::lock_guard.
class Mutex : public Object {
  BRINDLE_OBJECT
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace brindle
