/*
 * Supplies the mipmapped 2D texture on top of `TextureBase`. Uploads refuse a null source and pass
 * the chosen level to the base, which checks it, converts the pixels and stores them.
 */
#include "platform/display/display3D/Texture.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::display3D {

const ClassInfo& Texture::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Texture>("brindle.display3D.textures.Texture")
          .base<TextureBase>()
          .method("uploadFromBitmapData", &Texture::uploadFromBitmapData)
          .method("uploadFromByteArray", &Texture::uploadFromByteArray)
          .method("generateMipmaps", &Texture::generateMipmaps)
          .build();
  return info;
}

// Not a cube but mipmapped, so storage for the whole chain down to 1x1 is allocated at once.
Texture::Texture(Context3D& context, int width, int height, TextureFormat format, bool, int)
    : TextureBase(context, width, height, false, true, format, "createTexture") {}

void Texture::uploadFromBitmapData(const display::BitmapDataPtr& source, int mipLevel) {
  if (!source) throw Error("Texture.uploadFromBitmapData: no bitmap data");
  // The face is always 0; the bitmap must have exactly the size of the chosen level.
  uploadBitmap("Texture.uploadFromBitmapData", *source, 0, mipLevel);
}

void Texture::uploadFromByteArray(const BytesPtr& data, int64_t byteArrayOffset, int mipLevel) {
  if (!data) throw Error("Texture.uploadFromByteArray: no byte array");
  uploadBgra("Texture.uploadFromByteArray", *data, byteArrayOffset, 0, mipLevel);
}

}  // namespace brindle::display3D
