#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/Object.h"

namespace brindle {

// A first-in first-out queue of values that any thread may write and read.
class MessageQueue : public Object {
  BRINDLE_OBJECT
 public:
  void add(Value value);
  // The oldest value; when `block` is true waits for one, otherwise null when empty.
  Value pop(bool block);
  // Waits up to `seconds` for a value; nothing when none came.
  std::optional<Value> popFor(double seconds);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Value> items_;
};

}  // namespace brindle
