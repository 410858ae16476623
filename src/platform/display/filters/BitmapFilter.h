#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Object.h"

namespace brindle::display {

// How far a filter's result reaches beyond the pixels it is given, in whole pixels per side.
struct FilterReach {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Premultiplied ARGB32 pixels (Cairo's layout), `stride` in pixels.
struct PixelView {
  uint32_t* data;
  int width, height, stride;
  uint32_t* row(int y) const { return data + static_cast<size_t>(y) * stride; }
};

// The base of the filters that display objects and bitmaps take. A filter works in place on
// pixels that already hold room for its reach around what it filters.
class BitmapFilter : public Object {
  BRINDLE_OBJECT
 public:
  virtual std::shared_ptr<BitmapFilter> cloneFilter() const = 0;
  virtual FilterReach reach() const { return {}; }
  virtual void apply(const PixelView& pixels) const = 0;
};

using BitmapFilterPtr = std::shared_ptr<BitmapFilter>;

// The filters of a `filters` array: each element must be a filter; each is copied, so that
// changing a filter object afterwards changes nothing until the array is assigned again.
std::vector<BitmapFilterPtr> filtersFromValue(const Value& value);
Value filtersToValue(const std::vector<BitmapFilterPtr>& filters);
// The reach of filters applied one after another.
FilterReach totalReach(const std::vector<BitmapFilterPtr>& filters);

}  // namespace brindle::display
