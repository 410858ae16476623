#pragma once

#include "core/Function.h"
#include "platform/display/DisplayObjectContainer.h"

namespace brindle::display {

// The root of the display list.
class Stage : public DisplayObjectContainer {
  BRINDLE_OBJECT
 public:
  Stage(int width, int height);

  int stageWidth;
  int stageHeight;
  double frameRate = 60;
  int64_t color = 0xFFFFFF;
  // Replaceable handler (error, call stack) of errors that escape a listener. The default
  // writes the error to the trace output.
  FunctionPtr onUnhandledException;
};

using StagePtr = std::shared_ptr<Stage>;

}  // namespace brindle::display
