/*
 * Lets a deferred tree serve as an ordinary value by building it on demand.
 */
#include "core/ValueSource.h"

#include "core/ClassBuilder.h"
#include "core/ValueBuilder.h"

namespace brindle {

const ClassInfo& ValueSource::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ValueSource>("brindle.ValueSource").build();
  return info;
}

Value ValueSource::value() const {
  ValueBuilder builder;
  emit(builder);
  return std::move(builder.result());
}

bool ValueSource::getDynamic(std::string_view name, Value& out) {
  // Unless `value()` is overridden, each member read emits the whole tree again.
  out = getMember(value(), name);
  return true;
}

}  // namespace brindle
