#pragma once

#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Stage.h"

namespace brindle::api {

// The container that scripts receive in place of the real stage. It reports and sets the
// stage's size, frame rate and colour, forwards listeners to the stage, and holds what the
// script puts on screen, so the host can clear it when the script ends. While it is on the
// stage, scripts are handed it wherever they would meet the stage.
class LuaStage : public display::DisplayObjectContainer {
  BRINDLE_OBJECT
 public:
  LuaStage();

  int get_stageWidth() const;
  int get_stageHeight() const;
  double get_frameRate() const;
  double set_frameRate(double rate);
  int64_t get_color() const;
  int64_t set_color(int64_t color);
  Value get_softKeyboardRect() const;
  Value get_stage3Ds() const;
  Value get_stageVideos() const;
  Value getOrientation() const;

  display::DisplayObjectPtr addChild(const display::DisplayObjectPtr& child) override;
  void addEventListener(const std::string& type, FunctionPtr listener, bool useCapture = false,
                        int priority = 0, bool useWeakReference = false) override;
  void removeEventListener(const std::string& type, const FunctionPtr& listener,
                           bool useCapture = false) override;
  // The wrapper's listeners are the stage's: events sent to it go to the stage.
  bool dispatchEvent(const display::EventPtr& event) override;

  // The class of 3D views, which go onto the real stage; set by the 3D module.
  static const ClassInfo* view3DClass;

 protected:
  void setStage(const display::StagePtr& stage) override;

 private:
  static display::StagePtr realStage();
};

}  // namespace brindle::api
