/*
 * Registers the row-reading members of ResultSet by name; since they are pure virtual, a call
 * through these pointers reaches the override of the concrete result set.
 */
#include "project/ResultSet.h"

#include "core/ClassBuilder.h"

namespace brindle {

// Built on the first call, then shared.
const ClassInfo& ResultSet::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<ResultSet>("ResultSet")
      .property("nfields", &ResultSet::nfields)
      .property("length", &ResultSet::length)
      .method("hasNext", &ResultSet::hasNext)
      .method("next", &ResultSet::next)
      .method("results", &ResultSet::results)
      .method("getResult", &ResultSet::getResult)
      .method("getIntResult", &ResultSet::getIntResult)
      .method("getFloatResult", &ResultSet::getFloatResult)
      .build();
  // clang-format on
  return info;
}

}  // namespace brindle
