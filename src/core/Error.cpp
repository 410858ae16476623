/*
 * Turns a thrown value into text once, at construction, and a caught exception back into a value.
 */
#include "core/Error.h"

namespace brindle {

Error::Error(Value value) : value_(std::move(value)), text_(value_.toString()) {}

Value errorValue(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->value();
  return Value(e.what());
}

}  // namespace brindle
