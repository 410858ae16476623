#pragma once

#include <vector>

#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

// The GPU context of a stage layer. Rendering is software here; the context keeps the state
// that callers set, so that it can be inspected and re-applied when the context is re-created.
class Context3D : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  void setBlendFactors(int source, int destination);
  void setCulling(int face);
  void enable(int capability);
  void disable(int capability);
  bool isEnabled(int capability) const;
  void dispose();

  int sourceFactor = 1;       // ONE
  int destinationFactor = 0;  // ZERO
  int culling = 3;            // NONE
  bool disposed = false;
  std::vector<int> capabilities;
};

using Context3DPtr = std::shared_ptr<Context3D>;

// One GPU layer of the stage. "context3DCreate" is dispatched each time its context is
// (re-)created.
class Stage3D : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  Context3DPtr context3D;
  double x = 0, y = 0;
  bool visible = true;
  // Makes a new context (as after a lost device) and announces it.
  void requestContext3D();
};

using Stage3DPtr = std::shared_ptr<Stage3D>;

}  // namespace brindle::display
