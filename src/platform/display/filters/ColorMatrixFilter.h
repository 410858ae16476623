#pragma once

#include <vector>

#include "platform/display/filters/BitmapFilter.h"

namespace brindle::display {

// Recolours every pixel through a 4 x 5 matrix, row by row: red, green, blue and alpha out of
// red, green, blue, alpha (unpremultiplied, 0 to 255) and an offset.
class ColorMatrixFilter : public BitmapFilter {
  BRINDLE_OBJECT
 public:
  ColorMatrixFilter();
  explicit ColorMatrixFilter(const std::vector<double>& matrix);

  std::vector<double> matrix() const;
  void setMatrix(const std::vector<double>& m);

  BitmapFilterPtr cloneFilter() const override { return std::make_shared<ColorMatrixFilter>(*this); }
  void apply(const PixelView& pixels) const override;

 private:
  double m_[20];
};

}  // namespace brindle::display
