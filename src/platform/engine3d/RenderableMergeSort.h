#pragma once

#include "platform/engine3d/EntityCollector.h"

namespace brindle::engine3d {

// Orders a collector's lists for drawing: opaque parts grouped by material (fewest program
// and constant changes), near to far within a material; blended parts far to near, so that
// what is behind shows through. The sort is stable.
class RenderableMergeSort : public Object {
  BRINDLE_OBJECT
 public:
  void sort(EntityCollector& collector);
};

}  // namespace brindle::engine3d
