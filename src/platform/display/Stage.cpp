/*
 * Describes the stage's size, frame rate, colour and error handler to scripts, on top of the
 * container's members.
 */
#include "platform/display/Stage.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Stage::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Stage>("openfl.display.Stage")
      .base<DisplayObjectContainer>()
      .field("stageWidth", &Stage::stageWidth)
      .field("stageHeight", &Stage::stageHeight)
      .field("frameRate", &Stage::frameRate)
      .field("color", &Stage::color)
      .field("onUnhandledException", &Stage::onUnhandledException)
      .build();
  return info;
}

// The link of the stage to itself cannot be set here, as no shared_ptr owns the object yet.
Stage::Stage(int width, int height) : stageWidth(width), stageHeight(height) {}

}  // namespace brindle::display
