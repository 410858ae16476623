#pragma once

#include "core/Convert.h"

namespace brindle::display {

// A constructor argument of a filter: the filter's default when the script left it out.
template <class T>
T argOr(Args args, size_t index, T fallback) {
  return index < args.size() && !args[index].isNull() ? arg<T>(args, index) : fallback;
}

}  // namespace brindle::display
