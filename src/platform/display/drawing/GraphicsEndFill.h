#pragma once

#include <memory>

#include "core/Object.h"

namespace brindle::display {

// Ends the fill in Graphics.drawGraphicsData.
class GraphicsEndFill : public Object {
  BRINDLE_OBJECT
};

using GraphicsEndFillPtr = std::shared_ptr<GraphicsEndFill>;

}  // namespace brindle::display
