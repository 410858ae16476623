#pragma once

#include <utility>

#include "core/Convert.h"

namespace brindle::display3D {

// Turns a lambda taking (C&, typed arguments...) into the (C&, Args) form that
// ClassBuilder::method takes, converting each argument as member functions' arguments are.
template <class C, class F, class R, class... A>
auto typedMethodOf(F f, R (F::*)(C&, A...) const) {
  return [f](C& c, Args args) -> Value {
    return invokeWith<R, A...>([&](auto&&... a) -> R { return f(c, std::forward<decltype(a)>(a)...); }, args,
                               std::index_sequence_for<A...>{});
  };
}

template <class C, class F>
auto typedMethod(F f) {
  return typedMethodOf<C>(f, &F::operator());
}

}  // namespace brindle::display3D
