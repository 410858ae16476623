#pragma once

#include <string>

#include "core/Array.h"
#include "core/Function.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/geom/Rectangle.h"

namespace brindle::display {

// The root of the display list, standing for the window.
class Stage : public DisplayObjectContainer {
  BRINDLE_OBJECT
 public:
  Stage(int width, int height);

  int stageWidth;
  int stageHeight;
  double frameRate = 60;
  int64_t color = 0xFFFFFF;
  std::string align = "";
  std::string scaleMode = "showAll";
  std::string quality = "high";
  Value focus;
  std::string title;
  // GPU layers and video planes of the stage.
  ArrayPtr stage3Ds;
  ArrayPtr stageVideos;
  RectanglePtr softKeyboardRect;
  // Replaceable handler (error, call stack) of errors that escape a listener. The default
  // writes the error to the trace output.
  FunctionPtr onUnhandledException;

  // A new size: "resize" is dispatched when it differs from the current one.
  void resize(int width, int height);
  void setFrameRate(double rate);
};

using StagePtr = std::shared_ptr<Stage>;

}  // namespace brindle::display
