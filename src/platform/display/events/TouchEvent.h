/*
 * Declares the touch event: its type names, the data of one touch point and the modifier keys held
 * with it. Touch points are told apart by touchPointID.
 */
#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// A touch point that begins, moves or ends over an object; positions are in the object's space
// and on the stage.
class TouchEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string TOUCH_BEGIN = "touchBegin";
  static inline const std::string TOUCH_END = "touchEnd";
  static inline const std::string TOUCH_MOVE = "touchMove";
  static inline const std::string TOUCH_OUT = "touchOut";
  static inline const std::string TOUCH_OVER = "touchOver";
  static inline const std::string TOUCH_ROLL_OUT = "touchRollOut";
  static inline const std::string TOUCH_ROLL_OVER = "touchRollOver";
  static inline const std::string TOUCH_TAP = "touchTap";

  // Bubbles by default, as mouse and key events do, so that ancestors of the touched object can
  // listen.
  TouchEvent(std::string type, bool bubbles = true, bool cancelable = false, int touchPointID = 0,
             bool isPrimaryTouchPoint = false, double localX = 0, double localY = 0,
             double sizeX = 0, double sizeY = 0, double pressure = 0, Value relatedObject = Value(),
             bool ctrlKey = false, bool altKey = false, bool shiftKey = false,
             bool commandKey = false, bool controlKey = false, double timestamp = 0);

  // From here to timestamp the plain numbers and flags have no initializer and rely on the
  // constructor; another constructor would have to set them too.
  int touchPointID;
  bool isPrimaryTouchPoint;
  double localX;
  double localY;
  double sizeX;
  double sizeY;
  double pressure;
  Value relatedObject;
  bool ctrlKey;
  bool altKey;
  bool shiftKey;
  bool commandKey;
  bool controlKey;
  double timestamp;
  // Zero until assigned after construction; localX and localY do not update them.
  double stageX = 0;
  double stageY = 0;
  std::shared_ptr<Event> clone() const override;
};

using TouchEventPtr = std::shared_ptr<TouchEvent>;

}  // namespace brindle::display
