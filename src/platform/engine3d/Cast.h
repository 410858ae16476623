#pragma once

#include "platform/display/drawing/BitmapData.h"
#include "platform/engine3d/BitmapTexture.h"

namespace brindle::engine3d {

// Turns image sources into what the engine takes: bitmap data (from bitmap data, a bitmap or
// a bitmap texture) and bitmap textures (from the same, or a texture itself).
class Cast : public Object {
  BRINDLE_OBJECT
 public:
  // Null for null; raises "Can't cast to BitmapData: " and the source for anything else.
  static display::BitmapDataPtr bitmapData(const Value& source);
  static BitmapTexturePtr bitmapTexture(const Value& source);
};

}  // namespace brindle::engine3d
