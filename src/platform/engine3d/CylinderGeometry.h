#pragma once

#include "platform/engine3d/Geometry.h"

namespace brindle::engine3d {

// A tube along the y axis (z with `yUp` false) from -height/2 to height/2, its radius going
// from `bottomRadius` to `topRadius`, closed at either end on request. A cone is one with a
// top radius of 0.
class CylinderGeometry : public PrimitiveBase {
  BRINDLE_OBJECT
 public:
  CylinderGeometry(double topRadius = 50, double bottomRadius = 50, double height = 100,
                   int segmentsW = 16, int segmentsH = 1, bool topClosed = true,
                   bool bottomClosed = true, bool surfaceClosed = true, bool yUp = true);
  double topRadius, bottomRadius, height;
  int segmentsW, segmentsH;
  bool topClosed, bottomClosed, surfaceClosed, yUp;

 protected:
  void validate() override;
  void build(std::vector<float>& positions, std::vector<float>& normals, std::vector<float>& uvs,
             std::vector<uint32_t>& indices) override;
};

}  // namespace brindle::engine3d
