/*
 * Reads past the end and removals from an empty array give an empty value instead of failing.
 */
#include "core/Array.h"

namespace brindle {

const Value& Array::at(size_t index) const noexcept {
  return index < items_.size() ? items_[index] : nullValue();
}

void Array::set(size_t index, Value value) {
  // Writing index 5 of a two-item array makes its size 6, with default values at 2 to 4.
  if (index >= items_.size()) items_.resize(index + 1);
  items_[index] = std::move(value);
}

Value Array::pop() {
  if (items_.empty()) return {};
  Value v = std::move(items_.back());
  items_.pop_back();
  return v;
}

Value Array::shift() {
  if (items_.empty()) return {};
  Value v = std::move(items_.front());
  items_.erase(items_.begin());
  return v;
}

long Array::indexOf(const Value& value) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (same(items_[i], value)) return static_cast<long>(i);
  return -1;
}

bool Array::remove(const Value& value) {
  long i = indexOf(value);
  if (i < 0) return false;
  // Only the first match goes; later duplicates stay.
  items_.erase(items_.begin() + i);
  return true;
}

}  // namespace brindle
