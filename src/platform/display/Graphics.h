#pragma once

#include <cairo.h>

#include <functional>
#include <vector>

#include "core/Object.h"
#include "platform/display/DisplayObject.h"

namespace brindle::display {

// The vector drawing of a Sprite or Shape: a list of commands that Cairo renders in the
// owner's space.
class Graphics : public Object {
  BRINDLE_OBJECT
 public:
  Graphics();

  void clear();

  // Draws the commands into `cr`, in the owner's space.
  void render(cairo_t* cr) const;
  // The box of what the commands draw, strokes included.
  Bounds bounds() const;
  // Whether a point of the owner's space is inside a fill (or on a stroke).
  bool hitTest(double x, double y) const;
  bool empty() const;

 private:
  void changed();
};

using GraphicsPtr = std::shared_ptr<Graphics>;

}  // namespace brindle::display
