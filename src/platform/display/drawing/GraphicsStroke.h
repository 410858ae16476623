#pragma once

#include <limits>
#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::display {

// A line style for Graphics.drawGraphicsData. `fill` is a GraphicsSolidFill,
// GraphicsGradientFill or GraphicsBitmapFill (black when null); a NaN thickness ends the lines.
class GraphicsStroke : public Object {
  BRINDLE_OBJECT
 public:
  GraphicsStroke() = default;
  double thickness = std::numeric_limits<double>::quiet_NaN();
  bool pixelHinting = false;
  std::string scaleMode = "normal";
  std::string caps = "none";
  std::string joints = "round";
  double miterLimit = 3;
  Value fill;
};

using GraphicsStrokePtr = std::shared_ptr<GraphicsStroke>;

}  // namespace brindle::display
