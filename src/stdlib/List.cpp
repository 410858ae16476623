/*
 * Gives scripts a list kept in `items_`, with removal, text forms and copies. pop takes from the
 * front, toString wraps what join makes, and iterator walks the copy that toArray makes. filter
 * and map call a script function on the items and gather their results in a new list.
 */
#include "stdlib/List.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "stdlib/ListIterator.h"

namespace brindle::sys {

const ClassInfo& List::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<List>("brindle.sys.List")
                                    .constructor<>()
                                    .property("length", &List::length)
                                    .method("add", &List::add)
                                    .method("push", &List::push)
                                    .method("first", &List::first)
                                    .method("last", &List::last)
                                    .method("pop", &List::pop)
                                    .method("isEmpty", &List::isEmpty)
                                    .method("clear", &List::clear)
                                    .method("remove", &List::remove)
                                    .method("join", &List::join)
                                    .method("toString", &List::toString)
                                    .method("toArray", &List::toArray)
                                    .method("iterator", &List::iterator)
                                    .method("filter", &List::filter)
                                    .method("map", &List::map)
                                    .build();
  return info;
}

Value List::pop() {
  // An empty list gives null, which a caller cannot tell from a stored null without asking isEmpty
  // first.
  if (items_.empty()) return {};
  // Moved out before pop_front destroys the slot.
  Value v = std::move(items_.front());
  items_.pop_front();
  return v;
}

bool List::remove(const Value& v) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // Removes the first match only; returning at once also avoids stepping an iterator that erase
    // has made invalid.
    if (same(*it, v)) {
      items_.erase(it);
      return true;
    }
  }
  return false;
}

std::string List::join(const std::string& sep) const {
  std::string out;
  // A flag, not a test for empty output, because the first item's text may be empty: "" and "a"
  // joined by "," must give ",a".
  bool firstItem = true;
  for (const Value& v : items_) {
    if (!firstItem) out += sep;
    out += v.toString();
    firstItem = false;
  }
  return out;
}

std::string List::toString() const { return "{" + join(", ") + "}"; }

ArrayPtr List::toArray() const {
  auto a = Array::make();
  a->items().assign(items_.begin(), items_.end());
  return a;
}

// The iterator gets a copy, so later additions or removals in the list do not show up in it.
ObjectPtr List::iterator() const { return std::make_shared<ListIterator>(toArray()); }

std::shared_ptr<List> List::filter(const FunctionPtr& f) const {
  // Checked before the items, so a missing function raises even on an empty list.
  if (!f) throw Error("List.filter expects a function");
  auto out = std::make_shared<List>();
  for (const Value& v : toArray()->items()) {
    // The function's result only decides; the item itself is what gets added.
    if ((*f)(v).toBool()) out->add(v);
  }
  return out;
}

std::shared_ptr<List> List::map(const FunctionPtr& f) const {
  if (!f) throw Error("List.map expects a function");
  auto out = std::make_shared<List>();
  for (const Value& v : toArray()->items()) out->add((*f)(v));
  return out;
}

}  // namespace brindle::sys
