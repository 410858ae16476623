/*
 * Supplies the single-level 2D texture by fixing the choices that `TextureBase` leaves open. Both
 * uploads refuse a null source and then hand over to the base, which checks sizes, converts pixels
 * and stores them.
 */
#include "platform/display/display3D/RectangleTexture.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::display3D {

const ClassInfo& RectangleTexture::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<RectangleTexture>("brindle.display3D.textures.RectangleTexture")
          .base<TextureBase>()
          .method("uploadFromBitmapData", &RectangleTexture::uploadFromBitmapData)
          .method("uploadFromByteArray", &RectangleTexture::uploadFromByteArray)
          .build();
  return info;
}

// Neither a cube nor mipmapped, so the base allocates one face with one level.
RectangleTexture::RectangleTexture(Context3D& context, int width, int height, TextureFormat format, bool)
    : TextureBase(context, width, height, false, false, format, "createRectangleTexture") {}

void RectangleTexture::uploadFromBitmapData(const display::BitmapDataPtr& source) {
  if (!source) throw Error("RectangleTexture.uploadFromBitmapData: no bitmap data");
  uploadBitmap("RectangleTexture.uploadFromBitmapData", *source, 0, 0);
}

void RectangleTexture::uploadFromByteArray(const BytesPtr& data, int64_t byteArrayOffset) {
  if (!data) throw Error("RectangleTexture.uploadFromByteArray: no byte array");
  // The two zeros are face and level, the only ones this texture has.
  uploadBgra("RectangleTexture.uploadFromByteArray", *data, byteArrayOffset, 0, 0);
}

}  // namespace brindle::display3D
