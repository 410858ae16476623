#pragma once

#include "core/Array.h"
#include "core/Object.h"

namespace brindle::sys {

// Walks the items a list had when the iterator was made: `hasNext`, `next`.
class ListIterator : public Object {
  BRINDLE_OBJECT
 public:
  explicit ListIterator(ArrayPtr items) : items_(std::move(items)) {}
  bool hasNext() const { return next_ < items_->size(); }
  Value next() { return hasNext() ? items_->at(next_++) : Value(); }

 private:
  ArrayPtr items_;
  size_t next_ = 0;
};

}  // namespace brindle::sys
