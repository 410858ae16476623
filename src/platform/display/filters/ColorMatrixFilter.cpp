/*
 * Holds the twenty matrix numbers, guards their count and hands them to the shared kernel.
 */
#include "platform/display/filters/ColorMatrixFilter.h"

#include <string>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/filters/FilterKernels.h"

namespace brindle::display {

const ClassInfo& ColorMatrixFilter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ColorMatrixFilter>("brindle.filters.ColorMatrixFilter")
      .base<BitmapFilter>()
      .constructor([](Args a) -> ObjectPtr {
        // A missing or null argument gives the identity matrix rather than an error.
        if (a.empty() || a[0].isNull()) return std::make_shared<ColorMatrixFilter>();
        return std::make_shared<ColorMatrixFilter>(arg<std::vector<double>>(a, 0));
      })
      .property("matrix", &ColorMatrixFilter::matrix, &ColorMatrixFilter::setMatrix)
      .build();
  return info;
}

ColorMatrixFilter::ColorMatrixFilter() {
  // Indices 0, 6, 12 and 18 are the diagonal of four rows of five, so colours pass through
  // unchanged and offsets are zero.
  for (int i = 0; i < 20; ++i) m_[i] = (i % 6 == 0) ? 1 : 0;
}

ColorMatrixFilter::ColorMatrixFilter(const std::vector<double>& matrix) : ColorMatrixFilter() {
  setMatrix(matrix);
}

std::vector<double> ColorMatrixFilter::matrix() const { return {m_, m_ + 20}; }

void ColorMatrixFilter::setMatrix(const std::vector<double>& m) {
  // Checked before any write, so a rejected matrix leaves the old one whole.
  if (m.size() != 20) {
    throw Error("A colour matrix has 20 numbers, not " + std::to_string(m.size()));
  }
  for (int i = 0; i < 20; ++i) m_[i] = m[i];
}

void ColorMatrixFilter::apply(const PixelView& pixels) const { FilterKernels::colorMatrix(pixels, m_); }

}  // namespace brindle::display
