#pragma once

#include "platform/engine3d/CylinderGeometry.h"

namespace brindle::engine3d {

// A cylinder that narrows to a point at the top.
class ConeGeometry : public CylinderGeometry {
  BRINDLE_OBJECT
 public:
  ConeGeometry(double radius = 50, double height = 100, int segmentsW = 16, int segmentsH = 1,
               bool closed = true, bool yUp = true)
      : CylinderGeometry(0, radius, height, segmentsW, segmentsH, false, closed, true, yUp) {}
};

}  // namespace brindle::engine3d
