#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/Function.h"
#include "platform/display/text/TextField.h"

namespace brindle::display {

// A text field that shows the frame rate: the number of frames drawn in the last second,
// counted from "enterFrame" while it is on the stage, and shown once a second as "FPS: 60".
class FPS : public TextField {
  BRINDLE_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  FPS(double x = 10, double y = 10, int64_t color = 0x000000);

  // Frames of the last second.
  int currentFPS() const { return static_cast<int>(frames_.size()); }
  // One frame at `now`; the "enterFrame" listener calls it.
  void frame(Clock::time_point now);

 protected:
  void setStage(const std::shared_ptr<Stage>& stage) override;

 private:
  FunctionPtr onEnterFrame_;
  std::deque<Clock::time_point> frames_;
  std::optional<Clock::time_point> shownAt_;
};

using FPSPtr = std::shared_ptr<FPS>;

}  // namespace brindle::display
