/*
 * Converts a loosely typed value by trying the accepted types in turn; the first match wins.
 * `bitmapTexture` falls back on `bitmapData`, so both share one error for unusable sources.
 */
#include "platform/engine3d/Cast.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/drawing/Bitmap.h"

namespace brindle::engine3d {

const ClassInfo& Cast::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Cast>("brindle.engine3d.Cast")
      .staticMethod("bitmapData", [](const Value& v) { return Cast::bitmapData(v); })
      .staticMethod("bitmapTexture", [](const Value& v) { return Cast::bitmapTexture(v); })
      .build();
  return info;
}

display::BitmapDataPtr Cast::bitmapData(const Value& source) {
  if (source.isNull()) return nullptr;
  if (auto b = source.as<display::BitmapData>()) return b;
  if (auto b = source.as<display::Bitmap>()) {
    // A bitmap without data doesn't return here: it runs on to the error below.
    if (auto data = b->bitmapData()) return data;
  }
  if (auto t = source.as<BitmapTexture>()) return t->bitmapData();
  throw Error("Can't cast to BitmapData: " + source.toString());
}

BitmapTexturePtr Cast::bitmapTexture(const Value& source) {
  if (source.isNull()) return nullptr;
  if (auto t = source.as<BitmapTexture>()) return t;
  // Each call wraps the data in a new texture, so callers should keep the result to avoid repeated
  // uploads.
  return std::make_shared<BitmapTexture>(bitmapData(source));
}

}  // namespace brindle::engine3d
