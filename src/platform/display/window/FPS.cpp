#include "platform/display/window/FPS.h"

#include "core/ClassBuilder.h"
#include "core/Convert.h"

namespace brindle::display {

const ClassInfo& FPS::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FPS>("brindle.display.FPS")
      .base<TextField>()
      .constructor([](Args args) -> ObjectPtr {
        // Missing arguments keep the defaults: at (10, 10), in black.
        auto given = [&args](size_t i) { return i < args.size() && !args[i].isNull(); };
        return std::make_shared<FPS>(given(0) ? arg<double>(args, 0) : 10,
                                     given(1) ? arg<double>(args, 1) : 10,
                                     given(2) ? arg<int64_t>(args, 2) : 0);
      })
      .property("currentFPS", &FPS::currentFPS)
      .build();
  return info;
}

FPS::FPS(double x, double y, int64_t color) {
  setX(x);
  setY(y);
  auto format = std::make_shared<TextFormat>();
  format->font = "_sans";
  format->size = 12;
  format->color = color;
  setDefaultTextFormat(format);
  setSelectable(false);
  mouseEnabled = false;
  setAutoSize("left");
  setText("FPS: ");
}

void FPS::frame(Clock::time_point now) {
  frames_.push_back(now);
  while (now - frames_.front() >= std::chrono::seconds(1)) frames_.pop_front();
  // The first full second is counted before the first figure is shown.
  if (!shownAt_) shownAt_ = now;
  if (now - *shownAt_ >= std::chrono::seconds(1)) {
    setText("FPS: " + std::to_string(currentFPS()));
    shownAt_ = now;
  }
}

void FPS::setStage(const std::shared_ptr<Stage>& stage) {
  bool arriving = stage && !this->stage();
  bool leaving = !stage && this->stage();
  TextField::setStage(stage);
  if (arriving) {
    // Held weakly: the listener lives in this object's own list.
    std::weak_ptr<FPS> weak = std::static_pointer_cast<FPS>(shared_from_this());
    onEnterFrame_ = fn([weak](const Value&) {
      if (auto self = weak.lock()) self->frame(Clock::now());
    });
    addEventListener("enterFrame", onEnterFrame_);
  } else if (leaving && onEnterFrame_) {
    removeEventListener("enterFrame", onEnterFrame_);
    onEnterFrame_ = nullptr;
    // Time off the stage is not frames missed: count afresh when it comes back.
    frames_.clear();
    shownAt_.reset();
  }
}

}  // namespace brindle::display
