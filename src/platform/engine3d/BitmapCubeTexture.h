#pragma once

#include <array>

#include "platform/display/drawing/BitmapData.h"
#include "platform/engine3d/TextureBase.h"

namespace brindle::engine3d {

// A cube texture from six square bitmaps of one size, in the order +x, -x, +y, -y, +z, -z.
class BitmapCubeTexture : public TextureBase {
  BRINDLE_OBJECT
 public:
  BitmapCubeTexture(const display::BitmapDataPtr& posX, const display::BitmapDataPtr& negX,
                    const display::BitmapDataPtr& posY, const display::BitmapDataPtr& negY,
                    const display::BitmapDataPtr& posZ, const display::BitmapDataPtr& negZ);
  int width() const override { return size_; }
  int height() const override { return size_; }
  bool isCube() const override { return true; }
  const std::array<display::BitmapDataPtr, 6>& faces() const { return faces_; }
  void setFace(int index, const display::BitmapDataPtr& b);
  // The average colour of all six faces, 0xRRGGBB: what a light probe gives as ambient light.
  uint32_t averageColor() const;

 private:
  std::array<display::BitmapDataPtr, 6> faces_;
  int size_ = 0;
};

using BitmapCubeTexturePtr = std::shared_ptr<BitmapCubeTexture>;

}  // namespace brindle::engine3d
