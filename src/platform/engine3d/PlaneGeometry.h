#pragma once

#include "platform/engine3d/Geometry.h"

namespace brindle::engine3d {

// A flat rectangle centred on the origin: in the xz plane facing +y, or with `yUp` false in
// the xy plane facing -z (towards a default camera). `doubleSided` adds the back face.
class PlaneGeometry : public PrimitiveBase {
  BRINDLE_OBJECT
 public:
  PlaneGeometry(double width = 100, double height = 100, int segmentsW = 1, int segmentsH = 1,
                bool yUp = true, bool doubleSided = false);
  double width, height;
  int segmentsW, segmentsH;
  bool yUp, doubleSided;

 protected:
  void validate() override;
  void build(std::vector<float>& positions, std::vector<float>& normals, std::vector<float>& uvs,
             std::vector<uint32_t>& indices) override;
};

}  // namespace brindle::engine3d
