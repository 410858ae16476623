#pragma once

#include "platform/engine3d/Geometry.h"

namespace brindle::engine3d {

// A ring around the y axis (the z axis with `yUp` false): `radius` to the centre of the tube,
// `tubeRadius` of the tube itself.
class TorusGeometry : public PrimitiveBase {
  BRINDLE_OBJECT
 public:
  TorusGeometry(double radius = 50, double tubeRadius = 50, int segmentsR = 16, int segmentsT = 8,
                bool yUp = true);
  double radius, tubeRadius;
  int segmentsR, segmentsT;
  bool yUp;

 protected:
  void validate() override;
  void build(std::vector<float>& positions, std::vector<float>& normals, std::vector<float>& uvs,
             std::vector<uint32_t>& indices) override;
};

}  // namespace brindle::engine3d
