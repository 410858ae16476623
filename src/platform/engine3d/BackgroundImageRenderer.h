#pragma once

#include "platform/engine3d/BitmapTexture.h"

namespace brindle::engine3d {

class View3D;

// Draws a texture over the whole of a view behind its scene: setting `texture` sets the
// view's background.
class BackgroundImageRenderer : public Object {
  BRINDLE_OBJECT
 public:
  explicit BackgroundImageRenderer(const std::shared_ptr<View3D>& view);
  BitmapTexturePtr texture() const;
  void setTexture(const BitmapTexturePtr& t);
  void dispose();

 private:
  std::weak_ptr<View3D> view_;
};

}  // namespace brindle::engine3d
