#pragma once

#include "platform/display/DisplayObjectContainer.h"
#include "platform/display/Stage.h"

namespace brindle::display {

// The framework's entry: the stage and the root container on it.
class Lib : public Object {
  BRINDLE_OBJECT
 public:
  // The root container on the stage; made with the stage on first use.
  static SpritePtr current();
  static StagePtr stage();

 private:
  struct Root;
  static Root& root();
};

}  // namespace brindle::display
