/*
 * Registers the touch event with its fields and eight type names, builds it from seventeen
 * positional arguments and copies it. The type list, the C++ constructor and the header's defaults
 * describe the same order three times and have to be kept in step.
 */
#include "platform/display/events/TouchEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& TouchEvent::staticClassInfo() {
  // The five doubles in a row are localX, localY, sizeX, sizeY and pressure; the five bools after
  // the Value are ctrl, alt, shift, command and control. stageX and stageY are registered as
  // fields but are missing from the list, since the constructor does not take them.
  static const ClassInfo info = ClassBuilder<TouchEvent>("brindle.events.TouchEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, int, bool, double, double, double, double, double,
                   Value, bool, bool, bool, bool, bool, double>()
      .field("touchPointID", &TouchEvent::touchPointID)
      .field("isPrimaryTouchPoint", &TouchEvent::isPrimaryTouchPoint)
      .field("localX", &TouchEvent::localX)
      .field("localY", &TouchEvent::localY)
      .field("sizeX", &TouchEvent::sizeX)
      .field("sizeY", &TouchEvent::sizeY)
      .field("pressure", &TouchEvent::pressure)
      .field("relatedObject", &TouchEvent::relatedObject)
      .field("ctrlKey", &TouchEvent::ctrlKey)
      .field("altKey", &TouchEvent::altKey)
      .field("shiftKey", &TouchEvent::shiftKey)
      .field("commandKey", &TouchEvent::commandKey)
      .field("controlKey", &TouchEvent::controlKey)
      .field("timestamp", &TouchEvent::timestamp)
      .field("stageX", &TouchEvent::stageX)
      .field("stageY", &TouchEvent::stageY)
      .staticField("TOUCH_BEGIN", &TouchEvent::TOUCH_BEGIN)
      .staticField("TOUCH_END", &TouchEvent::TOUCH_END)
      .staticField("TOUCH_MOVE", &TouchEvent::TOUCH_MOVE)
      .staticField("TOUCH_OUT", &TouchEvent::TOUCH_OUT)
      .staticField("TOUCH_OVER", &TouchEvent::TOUCH_OVER)
      .staticField("TOUCH_ROLL_OUT", &TouchEvent::TOUCH_ROLL_OUT)
      .staticField("TOUCH_ROLL_OVER", &TouchEvent::TOUCH_ROLL_OVER)
      .staticField("TOUCH_TAP", &TouchEvent::TOUCH_TAP)
      .build();
  return info;
}

// commandKey comes before controlKey, the reverse of KeyboardEvent, so arguments copied from one
// call to the other would swap the two.
TouchEvent::TouchEvent(std::string type, bool bubbles, bool cancelable, int touchPointID,
                       bool isPrimaryTouchPoint, double localX, double localY, double sizeX,
                       double sizeY, double pressure, Value relatedObject, bool ctrlKey,
                       bool altKey, bool shiftKey, bool commandKey, bool controlKey,
                       double timestamp)
    : Event(std::move(type), bubbles, cancelable),
      touchPointID(touchPointID),
      isPrimaryTouchPoint(isPrimaryTouchPoint),
      localX(localX),
      localY(localY),
      sizeX(sizeX),
      sizeY(sizeY),
      pressure(pressure),
      relatedObject(std::move(relatedObject)),
      ctrlKey(ctrlKey),
      altKey(altKey),
      shiftKey(shiftKey),
      commandKey(commandKey),
      controlKey(controlKey),
      timestamp(timestamp) {}

// The copy includes stageX and stageY as they stand at this moment; later changes to the original
// do not reach them.
std::shared_ptr<Event> TouchEvent::clone() const { return std::make_shared<TouchEvent>(*this); }

}  // namespace brindle::display
