/*
 * Keeps a drawing path as public lists of command numbers and coordinates with a winding name,
 * filled either at construction or afterwards.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"

namespace brindle::display {

// A path for Graphics.drawPath and drawGraphicsData: GraphicsPathCommand numbers and the
// coordinates they consume.
class GraphicsPath : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int NO_OP = 0, MOVE_TO = 1, LINE_TO = 2, CURVE_TO = 3, WIDE_MOVE_TO = 4,
                       WIDE_LINE_TO = 5, CUBIC_CURVE_TO = 6;

  // The arguments are taken by value and moved into place, so a caller that passes its own vectors
  // keeps them unchanged unless it moves them in.
  explicit GraphicsPath(std::vector<int> commands = {}, std::vector<double> data = {},
                        std::string winding = "evenOdd")
      : commands(std::move(commands)), data(std::move(data)), winding(std::move(winding)) {}

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double cx, double cy, double x, double y);
  void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void wideMoveTo(double x, double y);
  void wideLineTo(double x, double y);

  std::vector<int> commands;
  // One flat list shared by the commands in turn, so its length differs from theirs: a MOVE_TO
  // followed by a CURVE_TO uses 2 + 4 = 6 numbers.
  std::vector<double> data;
  std::string winding;
};

using GraphicsPathPtr = std::shared_ptr<GraphicsPath>;

}  // namespace brindle::display
