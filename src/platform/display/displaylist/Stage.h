#pragma once

#include <mutex>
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
  // The frame rates the stage runs at; a rate outside is brought into the range.
  static constexpr double MIN_FRAME_RATE = 12;
  static constexpr double MAX_FRAME_RATE = 1000;

  Stage(int width, int height);

  int stageWidth;
  int stageHeight;
  double frameRate = 60;
  int64_t color = 0xFFFFFF;  // 0xRRGGBB; writes by name keep the low 24 bits
  std::string align = "";
  std::string scaleMode = "showAll";
  std::string quality = "high";
  Value focus;
  std::string title;
  // GPU layers and video planes of the stage. The stage is made with OWN_STAGE3DS layers; a 3D
  // view that finds them all taken adds one of its own after them.
  static constexpr size_t OWN_STAGE3DS = 1;
  ArrayPtr stage3Ds;
  ArrayPtr stageVideos;
  RectanglePtr softKeyboardRect;
  // Replaceable handler (error, call stack) of errors that escape a listener. The default
  // writes the error to the trace output.
  FunctionPtr onUnhandledException;

  // A new size: "resize" is dispatched when it differs from the current one.
  void resize(int width, int height);
  // Brought into MIN_FRAME_RATE...MAX_FRAME_RATE; a rate that is not a number is ignored.
  void setFrameRate(double rate);

  // The container that scripts are handed wherever they would meet the stage (null: they get
  // nothing). Any thread may ask.
  void setScriptStandIn(const std::shared_ptr<DisplayObject>& standIn);
  std::shared_ptr<DisplayObject> scriptStandIn() const;
  bool standInForScripts(ObjectPtr& out) const override;

 private:
  mutable std::mutex standInMutex_;
  std::weak_ptr<DisplayObject> standIn_;
};

using StagePtr = std::shared_ptr<Stage>;

}  // namespace brindle::display
