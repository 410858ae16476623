#pragma once

#include <cairo.h>

#include <cstdint>

namespace brindle::display {

class Stage;

// Puts the stage together on the GPU when it has GPU layers: the stage colour, then each
// Stage3D's presented frame in the order of `stage3Ds` at its `x`, `y`, then the 2D display
// list over them from its Cairo frame (drawn with a transparent background). Only the part of
// the 2D frame that changed since the last composition is uploaded, and nothing at all is
// done in a frame where neither the 2D list nor a layer changed.
//
// On a window with OpenGL the composition goes to the window; headless (or where the window
// has none) it stays in a framebuffer and is read back into the stage's frame for `Lib.pixel`
// and the window's software framebuffer.
class StageCompositor {
 public:
  // Whether the stage is composed here: a visible layer has presented at least once, or the
  // window shows frames through OpenGL.
  static bool active(const Stage& stage);
  // Whether a layer presented since the last composition.
  static bool layersChanged(const Stage& stage);
  // Composes the stage; `overlay` is the 2D frame (premultiplied ARGB32, the stage's size),
  // redrawn since the last call when `overlayChanged`.
  static void compose(const Stage& stage, cairo_surface_t* overlay, bool overlayChanged);
  // Copies the last composition into `frame` (RGB24, the stage's size) unless it has it.
  static void readBack(cairo_surface_t* frame);
  // Whether the frame held by the caller is older than the last composition.
  static bool frameStale();
  // Frees the OpenGL objects (before the device goes).
  static void release();
  // Frames composed and bytes of the 2D frame uploaded, for tests and benchmarks.
  static uint64_t composed();
  static uint64_t uploadedBytes();
};

}  // namespace brindle::display
