/*
 * An event that pairs its type with an animator value, for an animation that starts, stops or
 * completes a cycle.
 */
#pragma once

#include "platform/display/events/Event.h"

namespace brindle::engine3d {

// An animator started or stopped playing.
class AnimatorEvent : public display::Event {
  BRINDLE_OBJECT
 public:
  static constexpr const char* START = "start";
  static constexpr const char* STOP = "stop";
  static constexpr const char* CYCLE_COMPLETE = "cycleComplete";
  AnimatorEvent(std::string type, Value animator) : Event(std::move(type)), animator(std::move(animator)) {}
  Value animator;
  // Overridden so that a copy is still an AnimatorEvent and carries the animator along.
  std::shared_ptr<display::Event> clone() const override {
    return std::make_shared<AnimatorEvent>(type, animator);
  }
};

}  // namespace brindle::engine3d
