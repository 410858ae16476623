#pragma once

#include "platform/display/display3D/TextureBase.h"

namespace brindle::display3D {

// A cube of six square sides (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z), each with mip levels.
// Made by Context3D::createCubeTexture.
class CubeTexture : public TextureBase {
  BRINDLE_OBJECT
 public:
  CubeTexture(Context3D& context, int size, TextureFormat format, bool optimizeForRenderToTexture,
              int streamingLevels);

  void uploadFromBitmapData(const display::BitmapDataPtr& source, int side, int mipLevel = 0);
  void uploadFromByteArray(const BytesPtr& data, int64_t byteArrayOffset, int side, int mipLevel = 0);
  void generateMipmaps() { generateLevels(); }

 protected:
  const char* kind() const override { return "CubeTexture"; }
};

using CubeTexturePtr = std::shared_ptr<CubeTexture>;

}  // namespace brindle::display3D
