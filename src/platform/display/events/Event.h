/*
 * Holds an event's description, its place in the flow and the flags by which listeners steer it;
 * the stop methods only set flags and interrupt nothing by themselves.
 */
#pragma once

#include <string>

#include "core/Object.h"

namespace brindle::display {

// An event travelling through the display list: capture (1), at target (2), bubble (3).
class Event : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int CAPTURING_PHASE = 1;
  static constexpr int AT_TARGET = 2;
  static constexpr int BUBBLING_PHASE = 3;

  explicit Event(std::string type, bool bubbles = false, bool cancelable = false);

  std::string type;
  bool bubbles;
  bool cancelable;
  Value target;
  Value currentTarget;
  int eventPhase = AT_TARGET;

  void stopPropagation() { propagationStopped = true; }
  // Stopping at once implies stopping the flow too, so both flags are set.
  void stopImmediatePropagation() { propagationStopped = immediateStopped = true; }
  // Has no effect on an event that is not cancelable, so the call leaves dispatchEvent's answer
  // true.
  void preventDefault() { if (cancelable) defaultPrevented = true; }
  bool isDefaultPrevented() const { return defaultPrevented; }
  virtual std::shared_ptr<Event> clone() const;
  std::string toString() const override;

  bool propagationStopped = false;
  bool immediateStopped = false;
  bool defaultPrevented = false;
};

using EventPtr = std::shared_ptr<Event>;

}  // namespace brindle::display
