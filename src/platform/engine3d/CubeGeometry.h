#pragma once

#include "platform/engine3d/Geometry.h"

namespace brindle::engine3d {

// A box centred on the origin. With `tile6` each face takes its own sixth of the texture
// (three columns, two rows: front, back, top / bottom, left, right); otherwise every face
// shows the whole texture.
class CubeGeometry : public PrimitiveBase {
  BRINDLE_OBJECT
 public:
  CubeGeometry(double width = 100, double height = 100, double depth = 100, int segmentsW = 1,
               int segmentsH = 1, int segmentsD = 1, bool tile6 = true);
  double width, height, depth;
  int segmentsW, segmentsH, segmentsD;
  bool tile6;

 protected:
  void validate() override;
  void build(std::vector<float>& positions, std::vector<float>& normals, std::vector<float>& uvs,
             std::vector<uint32_t>& indices) override;
};

}  // namespace brindle::engine3d
