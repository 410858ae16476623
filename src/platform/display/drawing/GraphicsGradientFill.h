#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"
#include "platform/display/geom/Matrix.h"

namespace brindle::display {

// A gradient fill for Graphics.drawGraphicsData, and the colour of a GraphicsStroke.
class GraphicsGradientFill : public Object {
  BRINDLE_OBJECT
 public:
  GraphicsGradientFill() = default;
  std::string type = "linear";
  std::vector<uint32_t> colors;
  std::vector<double> alphas;
  std::vector<double> ratios;
  MatrixPtr matrix;
  std::string spreadMethod = "pad";
  std::string interpolationMethod = "rgb";
  double focalPointRatio = 0;
};

using GraphicsGradientFillPtr = std::shared_ptr<GraphicsGradientFill>;

}  // namespace brindle::display
