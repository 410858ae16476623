/*
 * Keeps a map from key to place as a hint beside an array it does not own. find checks a hint
 * against the array before giving it out, and remove relies on that check.
 */
#include "core/ArrayIndex.h"

namespace brindle {

const Object* ArrayIndex::objectKey(const Value& element) { return element.object().get(); }

size_t ArrayIndex::find(const Array& array, const Object* key) {
  auto it = places_.find(key);
  if (it == places_.end()) return npos;
  if (it->second < array.size() && keyOf_(array.at(it->second)) == key) return it->second;
  places_.erase(it);  // taken off by someone else
  return npos;
}

void ArrayIndex::append(Array& array, const Object* key, Value element) {
  places_[key] = array.size();
  array.push(std::move(element));
}

bool ArrayIndex::remove(Array& array, const Object* key) {
  size_t place = find(array, key);
  if (place == npos) return false;
  places_.erase(key);
  auto& items = array.items();
  // With a, b, c, removing a moves c to place 0 and records 0 for c; removing the last element
  // just pops it.
  if (place + 1 != items.size()) {
    items[place] = std::move(items.back());
    places_[keyOf_(items[place])] = place;
  }
  items.pop_back();
  return true;
}

}  // namespace brindle
