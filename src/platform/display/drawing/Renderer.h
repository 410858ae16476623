#pragma once

#include <cairo.h>

#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/displaylist/Stage.h"

namespace brindle::display {

// Draws the display list with Cairo: each object in its parent's space through its matrix,
// clipped by its scroll rectangle, composited with its alpha.
class Renderer {
 public:
  // Fills `cr` (the stage's size) with the stage colour and draws everything on the stage.
  // Paints the stage colour (or, without `background`, transparency), then the display list.
  static void renderStage(const Stage& stage, cairo_t* cr, bool background = true);
  // Draws `object` and what is below it, with `transform` in place of its own matrix.
  static void renderObject(const DisplayObject& object, cairo_t* cr, const Matrix& transform,
                           double alpha = 1.0);
};

}  // namespace brindle::display
