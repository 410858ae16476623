/*
 * Measures the frame rate of the display loop and shows it in a label over a half-transparent box.
 * Joining a stage adds the label and starts an enterFrame listener; each tick counts a frame, and
 * about every half second the count is turned into new figures and new text. After dispose, the
 * disposed_ flag makes tick return at once and keeps setStage from listening again.
 */
#include "platform/engine3d/AwayFPS.h"

#include <cstdio>

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/View3D.h"

namespace brindle::engine3d {

const ClassInfo& AwayFPS::staticClassInfo() {
  using A = AwayFPS;
  static const ClassInfo info = ClassBuilder<A>("brindle.engine3d.AwayFPS")
      .base<display::Sprite>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<A>(arg<std::shared_ptr<View3D>>(a, 0), argOr(a, 1, 0.0), argOr(a, 2, 0.0),
                                   argOr<int64_t>(a, 3, 0xFFFFFF), argOr(a, 4, 1.0));
      })
      .property("fps", &A::fps)
      .property("averageFrameTime", &A::averageFrameTime)
      .property("text", [](A& a) { return a.text(); })
      .method("tick", &A::tick)
      .method("dispose", &A::dispose)
      .build();
  return info;
}

AwayFPS::AwayFPS(const std::shared_ptr<View3D>& view, double xOffset, double yOffset, int64_t color, double scale)
    : view_(view), label_(std::make_shared<display::TextField>()) {
  setX(xOffset);
  setY(yOffset);
  setScaleX(scale);
  setScaleY(scale);
  label_->setTextColor(color);
  label_->setAutoSize("left");
  label_->setText("FPS: -");
  graphics()->beginFill(0x000000, 0.5);
  graphics()->drawRect(0, 0, 120, 48);
  graphics()->endFill();
  label_->setMultiline(true);
  // The panel counts the frames of the loop it is shown in. The listener lives in the panel's
  // own list, so it never outlives it.
  listener_ = makeFunction([this](Args) -> Value {
    tick();
    return {};
  });
}

void AwayFPS::setStage(const std::shared_ptr<display::Stage>& stage) {
  Sprite::setStage(stage);
  // listening_ keeps a panel that leaves the stage and returns from adding a second listener.
  if (stage && !listening_ && !disposed_) {
    // Children are added once the panel is owned (not while it is being made).
    addChild(label_);
    addEventListener("enterFrame", listener_);
    listening_ = true;
  }
}

void AwayFPS::tick() {
  if (disposed_) return;
  ++frames_;
  auto now = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(now - since_).count();
  // Figures are worked out only once half a second has gathered: 30 frames in 0.5 s give 60 fps
  // and 500 / 30 = 16.7 ms a frame. frames_ was raised above, so it is at least 1 in the division.
  if (elapsed < 0.5) return;
  fps_ = frames_ / elapsed;
  frameMs_ = elapsed * 1000 / frames_;
  frames_ = 0;
  since_ = now;
  char text[128];
  // The view is held weakly, so the panel does not keep it alive; once it is gone, the triangle
  // line is left out.
  auto view = view_.lock();
  if (view) {
    std::snprintf(text, sizeof text, "FPS: %.1f\nMS: %.1f\nTRI: %d", fps_, frameMs_, view->renderedFacesCount());
  } else {
    std::snprintf(text, sizeof text, "FPS: %.1f\nMS: %.1f", fps_, frameMs_);
  }
  label_->setText(text);
}

const std::string& AwayFPS::text() const { return label_->text(); }

void AwayFPS::dispose() {
  if (disposed_) return;
  // Set before the panel leaves its parent, so that a tick or stage change from here on finds it
  // disposed.
  disposed_ = true;
  if (listening_) {
    removeEventListener("enterFrame", listener_);
    listening_ = false;
  }
  if (auto parent = this->parent()) parent->removeChild(std::static_pointer_cast<display::DisplayObject>(shared_from_this()));
  view_.reset();
}

}  // namespace brindle::engine3d
