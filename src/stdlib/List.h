#pragma once

#include <list>
#include <string>

#include "core/Function.h"
#include "core/Object.h"

namespace brindle::sys {

// A linked list of values. Iterators walk a snapshot, so changing the list while walking it is
// safe.
class List : public Object {
  BRINDLE_OBJECT
 public:
  int64_t length() const { return static_cast<int64_t>(items_.size()); }
  void add(const Value& v) { items_.push_back(v); }
  void push(const Value& v) { items_.push_front(v); }
  Value first() const { return items_.empty() ? Value() : items_.front(); }
  Value last() const { return items_.empty() ? Value() : items_.back(); }
  Value pop();
  bool isEmpty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  // Removes the first item that is the same as `v` (host equality); false when none is.
  bool remove(const Value& v);
  std::string join(const std::string& sep) const;
  std::string toString() const override;
  ArrayPtr toArray() const;
  ObjectPtr iterator() const;
  std::shared_ptr<List> filter(const FunctionPtr& f) const;
  std::shared_ptr<List> map(const FunctionPtr& f) const;

 private:
  std::list<Value> items_;
};

}  // namespace brindle::sys
