#pragma once

#include <initializer_list>
#include <vector>

#include "core/Value.h"

namespace brindle {

// A vector of values, shared by reference like records and objects.
class Array {
 public:
  Array() = default;
  Array(std::initializer_list<Value> items) : items_(items) {}
  explicit Array(std::vector<Value> items) : items_(std::move(items)) {}
  explicit Array(Args items) : items_(items.begin(), items.end()) {}

  static ArrayPtr make() { return std::make_shared<Array>(); }
  static ArrayPtr make(std::initializer_list<Value> items) {
    return std::make_shared<Array>(items);
  }

  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  // The element at `index`, or null past the end.
  const Value& at(size_t index) const noexcept;
  void set(size_t index, Value value);
  void push(Value value) { items_.push_back(std::move(value)); }
  // Removes and returns the last (pop) or first (shift) element; null when empty.
  Value pop();
  Value shift();
  // Index of the first element that is the same as `value` (host equality), or -1.
  long indexOf(const Value& value) const noexcept;
  bool contains(const Value& value) const noexcept { return indexOf(value) >= 0; }
  // Removes the first element that is the same as `value`; false when there is none.
  bool remove(const Value& value);
  void clear() noexcept { items_.clear(); }

  Args args() const noexcept { return items_; }
  std::vector<Value>& items() noexcept { return items_; }
  const std::vector<Value>& items() const noexcept { return items_; }
  std::vector<Value>::const_iterator begin() const noexcept { return items_.begin(); }
  std::vector<Value>::const_iterator end() const noexcept { return items_.end(); }

 private:
  std::vector<Value> items_;
};

}  // namespace brindle
