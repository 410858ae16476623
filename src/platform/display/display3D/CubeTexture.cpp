/*
 * Registers the cube texture's class and script methods, and forwards each upload to the shared
 * TextureBase code once its source is known not to be null.
 */
#include "platform/display/display3D/CubeTexture.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::display3D {

const ClassInfo& CubeTexture::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<CubeTexture>("brindle.display3D.textures.CubeTexture")
          .base<TextureBase>()
          .method("uploadFromBitmapData", &CubeTexture::uploadFromBitmapData)
          .method("uploadFromByteArray", &CubeTexture::uploadFromByteArray)
          .method("generateMipmaps", &CubeTexture::generateMipmaps)
          .build();
  return info;
}

// One `size` serves as width and height, so the sides are square. The last two parameters, the
// render-to-texture hint and the streaming levels, are accepted but ignored.
CubeTexture::CubeTexture(Context3D& context, int size, TextureFormat format, bool, int)
    : TextureBase(context, size, size, true, true, format, "createCubeTexture") {}

void CubeTexture::uploadFromBitmapData(const display::BitmapDataPtr& source, int side, int mipLevel) {
  // Must come before `*source`, since dereferencing a null pointer is undefined.
  if (!source) throw Error("CubeTexture.uploadFromBitmapData: no bitmap data");
  uploadBitmap("CubeTexture.uploadFromBitmapData", *source, side, mipLevel);
}

void CubeTexture::uploadFromByteArray(const BytesPtr& data, int64_t byteArrayOffset, int side, int mipLevel) {
  if (!data) throw Error("CubeTexture.uploadFromByteArray: no byte array");
  uploadBgra("CubeTexture.uploadFromByteArray", *data, byteArrayOffset, side, mipLevel);
}

}  // namespace brindle::display3D
