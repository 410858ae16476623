#pragma once

#include "platform/display/display3D/TextureBase.h"

namespace brindle::display3D {

// A 2D texture with a chain of mip levels (level n is the size halved n times, at least 1).
// Made by Context3D::createTexture.
class Texture : public TextureBase {
  BRINDLE_OBJECT
 public:
  Texture(Context3D& context, int width, int height, TextureFormat format, bool optimizeForRenderToTexture,
          int streamingLevels);

  void uploadFromBitmapData(const display::BitmapDataPtr& source, int mipLevel = 0);
  void uploadFromByteArray(const BytesPtr& data, int64_t byteArrayOffset, int mipLevel = 0);
  // Makes every level below 0 from level 0.
  void generateMipmaps() { generateLevels(); }

 protected:
  const char* kind() const override { return "Texture"; }
};

using TexturePtr = std::shared_ptr<Texture>;

}  // namespace brindle::display3D
