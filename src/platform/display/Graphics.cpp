/*
 * Answers as a drawing with nothing in it: rendering leaves the context untouched, the bounds are
 * default-constructed and no point is hit. Clearing still calls invalidate, by way of changed.
 */
#include "platform/display/Graphics.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Graphics::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Graphics>("openfl.display.Graphics")
      .method("clear", &Graphics::clear)
      .build();
  return info;
}

Graphics::Graphics() = default;

void Graphics::changed() { invalidate(); }
void Graphics::clear() { changed(); }
void Graphics::render(cairo_t*) const {}
Bounds Graphics::bounds() const { return {}; }
bool Graphics::hitTest(double, double) const { return false; }
bool Graphics::empty() const { return true; }

}  // namespace brindle::display
