/*
 * Gives a view's background texture an object of its own. It holds no texture itself, just a weak
 * reference to the view, and reads and writes go straight to the view's background. Once the view
 * is gone, the texture reads as null and setting it does nothing.
 */
#include "platform/engine3d/BackgroundImageRenderer.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/View3D.h"

namespace brindle::engine3d {

const ClassInfo& BackgroundImageRenderer::staticClassInfo() {
  using B = BackgroundImageRenderer;
  static const ClassInfo info = ClassBuilder<B>("brindle.engine3d.BackgroundImageRenderer")
      .constructor<std::shared_ptr<View3D>>()
      .property("texture", &B::texture, &B::setTexture)
      .method("dispose", &B::dispose)
      .build();
  return info;
}

BackgroundImageRenderer::BackgroundImageRenderer(const std::shared_ptr<View3D>& view) : view_(view) {
  if (!view) throw Error("BackgroundImageRenderer: a View3D expected, got null");
}

BitmapTexturePtr BackgroundImageRenderer::texture() const {
  auto v = view_.lock();
  return v ? v->background : nullptr;
}

void BackgroundImageRenderer::setTexture(const BitmapTexturePtr& t) {
  if (auto v = view_.lock()) v->background = t;
}

// Clears the view's background even when other code set it.
void BackgroundImageRenderer::dispose() { setTexture(nullptr); }

}  // namespace brindle::engine3d
