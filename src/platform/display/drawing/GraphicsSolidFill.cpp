/*
 * Registers the solid fill with the class system, giving it a script constructor and two fields.
 */
#include "platform/display/drawing/GraphicsSolidFill.h"

#include <optional>

#include "core/ClassBuilder.h"

namespace brindle::display {

// clang-format off
const ClassInfo& GraphicsSolidFill::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GraphicsSolidFill>("brindle.display.GraphicsSolidFill")
      .constructor([](Args a) -> ObjectPtr {
        // The optional separates a missing alpha from a zero one: without a value it becomes 1,
        // while an explicit 0 is kept.
        return std::make_shared<GraphicsSolidFill>(arg<uint32_t>(a, 0),
                                                   arg<std::optional<double>>(a, 1).value_or(1));
      })
      .field("color", &GraphicsSolidFill::color)
      .field("alpha", &GraphicsSolidFill::alpha)
      .build();
  return info;
}
// clang-format on

}  // namespace brindle::display
