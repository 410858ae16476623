#pragma once

#include "platform/display/display3D/TextureBase.h"

namespace brindle::display3D {

// A 2D texture of any size without mip levels. Made by Context3D::createRectangleTexture.
class RectangleTexture : public TextureBase {
  BRINDLE_OBJECT
 public:
  RectangleTexture(Context3D& context, int width, int height, TextureFormat format,
                   bool optimizeForRenderToTexture);

  void uploadFromBitmapData(const display::BitmapDataPtr& source);
  void uploadFromByteArray(const BytesPtr& data, int64_t byteArrayOffset);

 protected:
  const char* kind() const override { return "RectangleTexture"; }
};

using RectangleTexturePtr = std::shared_ptr<RectangleTexture>;

}  // namespace brindle::display3D
