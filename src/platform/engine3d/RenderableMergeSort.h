#pragma once

#include <vector>

#include "platform/engine3d/EntityCollector.h"

namespace brindle::engine3d {

// Orders a collector's lists for drawing: opaque parts grouped by material (fewest program
// and constant changes), near to far within a material; blended parts far to near, so that
// what is behind shows through. The sort is stable. A list already in order (the common
// case of a scene whose objects turn in place) is only checked; otherwise a merge sort runs
// through a buffer kept between frames, so sorting allocates nothing.
class RenderableMergeSort : public Object {
  BRINDLE_OBJECT
 public:
  void sort(EntityCollector& collector);

 private:
  std::vector<EntityCollector::Item> scratch_;
};

}  // namespace brindle::engine3d
