/*
 * Describes a fill-ending marker to the object system; it registers no fields because its type
 * alone carries the meaning.
 */
#include "platform/display/drawing/GraphicsEndFill.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

// clang-format off
const ClassInfo& GraphicsEndFill::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GraphicsEndFill>("brindle.display.GraphicsEndFill")
      .constructor<>()
      .build();
  return info;
}
// clang-format on

}  // namespace brindle::display
