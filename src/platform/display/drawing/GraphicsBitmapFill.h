/*
 * Holds the settings of a bitmap fill as plain public data, with no drawing of its own.
 */
#pragma once

#include <memory>

#include "core/Object.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/geom/Matrix.h"

namespace brindle::display {

// A bitmap fill for Graphics.drawGraphicsData, and the colour of a GraphicsStroke.
class GraphicsBitmapFill : public Object {
  BRINDLE_OBJECT
 public:
  explicit GraphicsBitmapFill(BitmapDataPtr bitmapData = nullptr, MatrixPtr matrix = nullptr,
                              bool repeat = true, bool smooth = false)
      : bitmapData(std::move(bitmapData)),
        matrix(std::move(matrix)),
        repeat(repeat),
        smooth(smooth) {}
  // Shared with the caller, not copied, so the fill keeps the bitmap alive; null by default.
  BitmapDataPtr bitmapData;
  // Null by default, so check it before dereferencing.
  MatrixPtr matrix;
  bool repeat;
  bool smooth;
};

using GraphicsBitmapFillPtr = std::shared_ptr<GraphicsBitmapFill>;

}  // namespace brindle::display
