/*
 * Wraps a BitmapData as a texture. The constructor and the bitmapData property both go through
 * setBitmapData, so both refuse null and both mark the content as changed.
 */
#include "platform/engine3d/BitmapTexture.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& BitmapTexture::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<BitmapTexture>("brindle.engine3d.BitmapTexture")
      .base<TextureBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<BitmapTexture>(arg<display::BitmapDataPtr>(a, 0), argOr(a, 1, true));
      })
      .property("bitmapData", &BitmapTexture::bitmapData, &BitmapTexture::setBitmapData)
      .build();
  return info;
}

BitmapTexture::BitmapTexture(const display::BitmapDataPtr& bitmapData, bool mipmaps) {
  generateMipmaps = mipmaps;
  setBitmapData(bitmapData);
}

void BitmapTexture::setBitmapData(const display::BitmapDataPtr& b) {
  // Thrown before the assignment, so a null leaves the previous bitmap in place.
  if (!b) throw Error("BitmapTexture: bitmap data expected, got null");
  b->check();
  bitmapData_ = b;
  invalidateContent();
}

// The bitmap can be disposed of while the texture still holds it; the size then reads as 0 by 0.
int BitmapTexture::width() const { return bitmapData_->disposed() ? 0 : bitmapData_->width(); }
int BitmapTexture::height() const { return bitmapData_->disposed() ? 0 : bitmapData_->height(); }

}  // namespace brindle::engine3d
