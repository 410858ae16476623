#pragma once

#include <cstddef>
#include <cstdint>

namespace brindle {

class Function;

// A number or boolean handed to or returned by a host function without a Value.
union Scalar {
  int64_t i;
  double d;
  bool b;
};

enum class ScalarType : uint8_t { Int, Float, Bool, None };

// How to call a host function whose parameters are all integers, floats or booleans and whose
// result is one of them or nothing: the arguments and the result go unboxed. Engines take this
// path for the numeric calls that scripts make in their inner loops; an argument that is not
// of its parameter's type exactly (a float for an integer, a string for a number) goes through
// the function's general `call`, which converts it.
struct ScalarEntry {
  static constexpr size_t kMaxParams = 4;
  uint8_t count = 0;
  ScalarType params[kMaxParams] = {};
  ScalarType result = ScalarType::None;
  Scalar (*call)(Function& self, const Scalar* args) = nullptr;
};

}  // namespace brindle
