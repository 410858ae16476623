#pragma once

#include "core/Convert.h"

namespace brindle::engine3d {

// The argument at `index` converted to T, or `fallback` when it is missing or null: the
// engine's constructors take their optional parameters this way.
template <class T>
T argOr(Args args, size_t index, T fallback) {
  if (index >= args.size() || args[index].isNull()) return fallback;
  return Conv<T>::from(args[index]);
}

}  // namespace brindle::engine3d
