/*
 * Describes the bitmap fill to the object system: a constructor that takes positional values and
 * four fields bound by name to the object's own members.
 */
#include "platform/display/drawing/GraphicsBitmapFill.h"

#include <optional>

#include "core/ClassBuilder.h"

namespace brindle::display {

// clang-format off
const ClassInfo& GraphicsBitmapFill::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<GraphicsBitmapFill>("brindle.display.GraphicsBitmapFill")
          .constructor([](Args a) -> ObjectPtr {
            // Only `repeat` goes through an optional, because its default is true: an empty
            // optional becomes true, while an explicit false stays false.
            return std::make_shared<GraphicsBitmapFill>(
                arg<BitmapDataPtr>(a, 0), arg<MatrixPtr>(a, 1),
                arg<std::optional<bool>>(a, 2).value_or(true), arg<bool>(a, 3));
          })
          .field("bitmapData", &GraphicsBitmapFill::bitmapData)
          .field("matrix", &GraphicsBitmapFill::matrix)
          .field("repeat", &GraphicsBitmapFill::repeat)
          .field("smooth", &GraphicsBitmapFill::smooth)
          .build();
  return info;
}
// clang-format on

}  // namespace brindle::display
