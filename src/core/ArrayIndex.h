#pragma once

#include <cstddef>
#include <unordered_map>

#include "core/Array.h"

namespace brindle {

// Remembers where elements sit in an array, by a key object of each, so that finding, adding
// and removing one cost O(1) however long the array grows. The array stays the truth: a
// remembered place counts only while the array still holds an element of that key there, so
// others may take elements off the array meanwhile (they are then simply not found).
class ArrayIndex {
 public:
  // The key object of an element: the element itself when it is an object.
  using KeyOf = const Object* (*)(const Value& element);
  static const Object* objectKey(const Value& element);

  explicit ArrayIndex(KeyOf keyOf = objectKey) : keyOf_(keyOf) {}

  static constexpr size_t npos = static_cast<size_t>(-1);
  // The place of the element of `key` in `array`, or npos.
  size_t find(const Array& array, const Object* key);
  // Appends `element` (of `key`) at the end.
  void append(Array& array, const Object* key, Value element);
  // Removes the element of `key`, moving the last element into its place; false when the
  // array holds none.
  bool remove(Array& array, const Object* key);

 private:
  KeyOf keyOf_;
  std::unordered_map<const Object*, size_t> places_;
};

}  // namespace brindle
