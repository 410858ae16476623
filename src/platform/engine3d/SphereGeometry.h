#pragma once

#include "platform/engine3d/Geometry.h"

namespace brindle::engine3d {

// A UV sphere centred on the origin, its poles on the y axis (on z with `yUp` false).
class SphereGeometry : public PrimitiveBase {
  BRINDLE_OBJECT
 public:
  SphereGeometry(double radius = 50, int segmentsW = 16, int segmentsH = 12, bool yUp = true);
  double radius;
  int segmentsW, segmentsH;
  bool yUp;

 protected:
  void validate() override;
  void build(std::vector<float>& positions, std::vector<float>& normals, std::vector<float>& uvs,
             std::vector<uint32_t>& indices) override;
};

}  // namespace brindle::engine3d
