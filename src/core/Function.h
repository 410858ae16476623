#pragma once

#include <functional>
#include <utility>

#include "core/ScalarEntry.h"
#include "core/Signature.h"
#include "core/Value.h"

namespace brindle {

// A host function value: anything that can be called with values and answers a value.
class Function {
 public:
  virtual ~Function() = default;
  virtual Value call(Args args) = 0;
  // Two functions are equal when they stand for the same callable. Functions made from the
  // same script function compare equal although they are distinct host objects.
  virtual bool equals(const Function& other) const noexcept { return this == &other; }
  // The engine value that this function was made from (a script function's reference), or
  // null for a function written on the host.
  virtual Value origin() const { return {}; }
  // The types of its parameters and result, where the host function records them.
  virtual Signature signature() const { return {}; }
  // The unboxed way to call it, for a function of numbers and booleans only; null otherwise.
  virtual const ScalarEntry* scalarEntry() const noexcept { return nullptr; }

  template <class... A>
  Value operator()(A&&... a) {
    if constexpr (sizeof...(A) == 0) {
      return call({});
    } else {
      const Value args[] = {Value(std::forward<A>(a))...};
      return call(args);
    }
  }
};

class NativeFunction final : public Function {
 public:
  explicit NativeFunction(std::function<Value(Args)> fn) : fn_(std::move(fn)) {}
  Value call(Args args) override { return fn_(args); }

 private:
  std::function<Value(Args)> fn_;
};

// A function of raw arguments.
inline FunctionPtr makeFunction(std::function<Value(Args)> fn) {
  return std::make_shared<NativeFunction>(std::move(fn));
}

// Calls `fn` when it is set; null otherwise.
template <class... A>
Value callIfSet(const FunctionPtr& fn, A&&... a) {
  return fn ? (*fn)(std::forward<A>(a)...) : Value();
}

}  // namespace brindle
