/*
 * Builds a path as two parallel lists, one of command numbers and one of coordinates, and
 * describes the class to the object system. Each drawing method appends one command and then its
 * numbers. Nothing is drawn or checked here.
 */
#include "platform/display/drawing/GraphicsPath.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

// clang-format off
const ClassInfo& GraphicsPath::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GraphicsPath>("brindle.display.GraphicsPath")
      .constructor([](Args a) -> ObjectPtr {
        // Resolves a missing or null winding to "evenOdd" before the object is made.
        std::string winding = a.size() > 2 && !a[2].isNull() ? arg<std::string>(a, 2) : "evenOdd";
        return std::make_shared<GraphicsPath>(arg<std::vector<int>>(a, 0),
                                              arg<std::vector<double>>(a, 1), winding);
      })
      .field("commands", &GraphicsPath::commands)
      .field("data", &GraphicsPath::data)
      .field("winding", &GraphicsPath::winding)
      .method("moveTo", &GraphicsPath::moveTo)
      .method("lineTo", &GraphicsPath::lineTo)
      .method("curveTo", &GraphicsPath::curveTo)
      .method("cubicCurveTo", &GraphicsPath::cubicCurveTo)
      .method("wideMoveTo", &GraphicsPath::wideMoveTo)
      .method("wideLineTo", &GraphicsPath::wideLineTo)
      .build();
  return info;
}
// clang-format on

void GraphicsPath::moveTo(double x, double y) {
  // The coordinates carry no separators, so each command must add exactly the count its reader
  // consumes, or all later points shift. For example, moveTo(1, 2) then curveTo(3, 4, 5, 6) leaves
  // two commands and six numbers.
  commands.push_back(MOVE_TO);
  data.insert(data.end(), {x, y});
}

void GraphicsPath::lineTo(double x, double y) {
  commands.push_back(LINE_TO);
  data.insert(data.end(), {x, y});
}

void GraphicsPath::curveTo(double cx, double cy, double x, double y) {
  commands.push_back(CURVE_TO);
  data.insert(data.end(), {cx, cy, x, y});
}

void GraphicsPath::cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x,
                                double y) {
  commands.push_back(CUBIC_CURVE_TO);
  data.insert(data.end(), {c1x, c1y, c2x, c2y, x, y});
}

void GraphicsPath::wideMoveTo(double x, double y) {
  commands.push_back(WIDE_MOVE_TO);
  // Two zeros pad the point to four numbers, the same length as a curveTo entry: wideMoveTo(5, 7)
  // appends 0, 0, 5, 7.
  data.insert(data.end(), {0.0, 0.0, x, y});
}

void GraphicsPath::wideLineTo(double x, double y) {
  commands.push_back(WIDE_LINE_TO);
  // Padded as in wideMoveTo, with the real point in the last two places.
  data.insert(data.end(), {0.0, 0.0, x, y});
}

}  // namespace brindle::display
