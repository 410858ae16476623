/*
 * Sets up the root of the display list, exposes it by name and applies changes of size and frame
 * rate. It also holds the object scripts get in place of the stage, behind a mutex because other
 * threads may ask for it.
 */
#include "platform/display/displaylist/Stage.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/video/StageVideo.h"

namespace brindle::display {

const ClassInfo& Stage::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Stage>("brindle.display.Stage")
      .base<DisplayObjectContainer>()
      .property("stageWidth", [](Stage& s) { return s.stageWidth; })
      .property("stageHeight", [](Stage& s) { return s.stageHeight; })
      .property("frameRate", [](Stage& s) { return s.frameRate; },
                [](Stage& s, const Value& v) { s.setFrameRate(v.toFloat()); })
      .property("color", [](Stage& s) { return s.color; },
                [](Stage& s, const Value& v) { s.color = Conv<int64_t>::from(v) & 0xFFFFFF; })
      .field("align", &Stage::align)
      .field("scaleMode", &Stage::scaleMode)
      .field("quality", &Stage::quality)
      .field("focus", &Stage::focus)
      .field("title", &Stage::title)
      .property("stage3Ds", [](Stage& s) { return s.stage3Ds; })
      .property("stageVideos", [](Stage& s) { return s.stageVideos; })
      .property("softKeyboardRect", [](Stage& s) { return s.softKeyboardRect; })
      .field("onUnhandledException", &Stage::onUnhandledException)
      .build();
  return info;
}

Stage::Stage(int width, int height)
    : stageWidth(width),
      stageHeight(height),
      stage3Ds(Array::make({std::make_shared<Stage3D>()})),
      stageVideos(Array::make({std::make_shared<StageVideo>()})),
      softKeyboardRect(std::make_shared<Rectangle>()) {
  name = "stage";
  onUnhandledException = makeFunction([](Args a) -> Value {
    BRINDLE_TRACE("brindle.display.Stage", "Unhandled exception: " + arg<Value>(a, 0).toString());
    return {};
  });
}

void Stage::resize(int width, int height) {
  if (width == stageWidth && height == stageHeight) return;
  // Stored before the event goes out, so "resize" listeners read the new size.
  stageWidth = width;
  stageHeight = height;
  dispatchEvent(std::make_shared<Event>("resize"));
}

void Stage::setFrameRate(double rate) {
  // Clamping would let a NaN through, as its comparisons are all false. Other rates are bounded: 5
  // becomes 12 and 2000 becomes 1000.
  if (std::isnan(rate)) return;
  frameRate = std::clamp(rate, MIN_FRAME_RATE, MAX_FRAME_RATE);
}

void Stage::setScriptStandIn(const std::shared_ptr<DisplayObject>& standIn) {
  std::lock_guard lock(standInMutex_);
  standIn_ = standIn;
}

std::shared_ptr<DisplayObject> Stage::scriptStandIn() const {
  std::lock_guard lock(standInMutex_);
  return standIn_.lock();
}

bool Stage::standInForScripts(ObjectPtr& out) const {
  out = scriptStandIn();
  return true;
}

}  // namespace brindle::display
