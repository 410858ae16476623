#pragma once

#include <cstdint>
#include <memory>

#include "core/Object.h"

namespace brindle::display {

// A solid fill for Graphics.drawGraphicsData, and the colour of a GraphicsStroke.
class GraphicsSolidFill : public Object {
  BRINDLE_OBJECT
 public:
  explicit GraphicsSolidFill(uint32_t color = 0, double alpha = 1) : color(color), alpha(alpha) {}
  uint32_t color;
  double alpha;
};

using GraphicsSolidFillPtr = std::shared_ptr<GraphicsSolidFill>;

}  // namespace brindle::display
