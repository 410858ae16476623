/*
 * Registers the line style with the class system, with a constructor that overwrites only the
 * defaults it was given values for.
 */
#include "platform/display/drawing/GraphicsStroke.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

// clang-format off
const ClassInfo& GraphicsStroke::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GraphicsStroke>("brindle.display.GraphicsStroke")
      .constructor([](Args a) -> ObjectPtr {
        auto s = std::make_shared<GraphicsStroke>();
        // The size is tested first because a[i] may be read only for an argument that exists. A
        // skipped or null argument leaves the member's initialiser in force: passing just a
        // thickness of 2 keeps caps at "none" and miterLimit at 3.
        auto given = [&](size_t i) { return a.size() > i && !a[i].isNull(); };
        if (given(0)) s->thickness = arg<double>(a, 0);
        s->pixelHinting = arg<bool>(a, 1);
        if (given(2)) s->scaleMode = arg<std::string>(a, 2);
        if (given(3)) s->caps = arg<std::string>(a, 3);
        if (given(4)) s->joints = arg<std::string>(a, 4);
        if (given(5)) s->miterLimit = arg<double>(a, 5);
        if (given(6)) s->fill = a[6];
        return s;
      })
      .field("thickness", &GraphicsStroke::thickness)
      .field("pixelHinting", &GraphicsStroke::pixelHinting)
      .field("scaleMode", &GraphicsStroke::scaleMode)
      .field("caps", &GraphicsStroke::caps)
      .field("joints", &GraphicsStroke::joints)
      .field("miterLimit", &GraphicsStroke::miterLimit)
      .field("fill", &GraphicsStroke::fill)
      .build();
  return info;
}
// clang-format on

}  // namespace brindle::display
