#include "core/LockedArray.h"

namespace brindle {

void LockedArray::push(Value value) {
  std::lock_guard lock(mutex_);
  items_.push(std::move(value));
}

bool LockedArray::remove(const Value& value) {
  Value released;  // released outside the lock, as in clear
  std::lock_guard lock(mutex_);
  long index = items_.indexOf(value);
  if (index < 0) return false;
  auto& items = items_.items();
  released = std::move(items[static_cast<size_t>(index)]);
  items.erase(items.begin() + index);
  return true;
}

bool LockedArray::contains(const Value& value) const {
  std::lock_guard lock(mutex_);
  return items_.contains(value);
}

void LockedArray::clear() {
  // The values are released outside the lock: releasing one may end an instance, which
  // removes itself from this list.
  std::vector<Value> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(items_.items());
  }
}

size_t LockedArray::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::vector<Value> LockedArray::items() const {
  std::lock_guard lock(mutex_);
  return items_.items();
}

ArrayPtr LockedArray::snapshot() const { return std::make_shared<Array>(items()); }

}  // namespace brindle
