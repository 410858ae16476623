#pragma once

#include <mutex>
#include <vector>

#include "core/Array.h"

namespace brindle {

// A list of values that several threads change and read: instances made on script threads and
// web workers add and remove themselves while the main thread walks the list. Every access
// takes the lock; readers walk a copy, so a member may change the list while it is being told.
class LockedArray {
 public:
  void push(Value value);
  // Removes the first element that is the same as `value`; false when there is none.
  bool remove(const Value& value);
  bool contains(const Value& value) const;
  void clear();
  size_t size() const;
  std::vector<Value> items() const;
  // A copy as an array of its own, for callers that read it by name.
  ArrayPtr snapshot() const;

 private:
  mutable std::mutex mutex_;
  Array items_;
};

}  // namespace brindle
