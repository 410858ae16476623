/*
 * Converts filter lists between `Value` arrays and C++ vectors, cloning in both directions so
 * neither side shares filter objects with the other, and adds up how much room a chain needs.
 */
#include "platform/display/filters/BitmapFilter.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::display {

const ClassInfo& BitmapFilter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<BitmapFilter>("brindle.filters.BitmapFilter")
      .method("clone", [](BitmapFilter& f, Args) { return f.cloneFilter(); })
      .build();
  return info;
}

std::vector<BitmapFilterPtr> filtersFromValue(const Value& value) {
  std::vector<BitmapFilterPtr> out;
  if (value.isNull()) return out;
  auto items = value.array();
  if (!items) throw Error("Parameter filters must be an array of filters");
  for (const Value& item : *items) {
    // One wrong element throws before anything is returned, so a caller never gets a partial list.
    auto filter = item.as<BitmapFilter>();
    if (!filter) throw Error("Parameter filters must hold only BitmapFilter objects");
    out.push_back(filter->cloneFilter());
  }
  return out;
}

Value filtersToValue(const std::vector<BitmapFilterPtr>& filters) {
  auto a = Array::make();
  for (const auto& f : filters) a->push(Value(std::static_pointer_cast<Object>(f->cloneFilter())));
  return Value(a);
}

FilterReach totalReach(const std::vector<BitmapFilterPtr>& filters) {
  FilterReach total;
  for (const auto& f : filters) {
    FilterReach r = f->reach();
    // Sides add up because each filter spreads what the one before already spread: left reaches of
    // 3 and 2 need 5 pixels, not 3.
    total.left += r.left, total.top += r.top, total.right += r.right, total.bottom += r.bottom;
  }
  return total;
}

}  // namespace brindle::display
