#pragma once

#include "platform/display/drawing/BitmapData.h"
#include "platform/engine3d/TextureBase.h"

namespace brindle::engine3d {

// A 2D texture from a bitmap. The bitmap is kept, not copied: after drawing into it, call
// `invalidateContent` to upload it again.
class BitmapTexture : public TextureBase {
  BRINDLE_OBJECT
 public:
  explicit BitmapTexture(const display::BitmapDataPtr& bitmapData, bool generateMipmaps = true);
  int width() const override;
  int height() const override;
  const display::BitmapDataPtr& bitmapData() const { return bitmapData_; }
  void setBitmapData(const display::BitmapDataPtr& b);

 private:
  display::BitmapDataPtr bitmapData_;
};

using BitmapTexturePtr = std::shared_ptr<BitmapTexture>;

}  // namespace brindle::engine3d
