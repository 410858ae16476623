#pragma once

#include <string>

#include "platform/display/display3D/Context3D.h"
#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

using Context3D = display3D::Context3D;
using Context3DPtr = display3D::Context3DPtr;

// One GPU layer of the stage. The stage draws its presented frame under the 2D display list,
// at (`x`, `y`), in the order of the stage's `stage3Ds`.
class Stage3D : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  Context3DPtr context3D;
  double x = 0, y = 0;
  bool visible = true;
  // Makes a new context (as after a lost device: the one before is disposed) and announces it
  // with "context3DCreate"; where there is no OpenGL it dispatches an "error" event instead.
  void requestContext3D(const std::string& context3DRenderMode = "auto", const std::string& profile = "baseline");
};

using Stage3DPtr = std::shared_ptr<Stage3D>;

}  // namespace brindle::display
