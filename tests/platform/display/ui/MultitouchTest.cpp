/*
 * Feeds made-up touch points to the multitouch code and compares the events that reach two
 * sprites, as one ordered log, with the expected list. Input mode and display list are global, so
 * the test puts the mode back to "gesture" and removes its sprites. A short second test covers the
 * accelerometer on a machine without one.
 */
#include "platform/display/ui/Multitouch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Function.h"
#include "platform/display/displaylist/Sprite.h"
#include "platform/display/events/TouchEvent.h"
#include "platform/display/sensors/Accelerometer.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {
namespace {

// Adds a 50 by 50 square to the global root, where the caller must remove it. Something has to be
// drawn for a touch to hit.
SpritePtr box(double x) {
  auto s = std::make_shared<Sprite>();
  s->graphics()->beginFill(0xFF0000);
  s->graphics()->drawRect(0, 0, 50, 50);
  s->setX(x);
  Lib::current()->addChild(s);
  return s;
}

TEST(Multitouch, TouchPointsBecomeTouchEventsOnTheObjectsUnderThem) {
  auto a = box(0), b = box(100);
  std::vector<std::string> seen;
  // Logs the x position local to the sprite: a touch at 120 on b, which stands at 100, is logged
  // as @20.
  auto record = [&](const char* who) {
    return makeFunction([&seen, who](Args args) -> Value {
      auto e = args[0].as<TouchEvent>();
      seen.push_back(std::string(who) + " " + e->type + " " + std::to_string(e->touchPointID) +
                     (e->isPrimaryTouchPoint ? " primary" : "") + " @" + std::to_string(int(e->localX)));
      return Value();
    });
  };
  auto fa = record("a"), fb = record("b");
  for (const char* type : {"touchBegin", "touchMove", "touchEnd", "touchTap", "touchOver", "touchOut"}) {
    a->addEventListener(type, fa);
    b->addEventListener(type, fb);
  }
  // Not in the touch point mode: nothing.
  Multitouch::setInputMode("gesture");
  Multitouch::touch("begin", 1, 10, 10, 1);
  EXPECT_TRUE(seen.empty());
  Multitouch::setInputMode("touchPoint");
  Multitouch::touch("begin", 1, 10, 10, 1);   // a finger on a
  Multitouch::touch("begin", 2, 120, 10, 1);  // another on b
  Multitouch::touch("move", 1, 110, 10, 1);   // the first slides onto b
  Multitouch::touch("end", 1, 110, 10, 1);
  Multitouch::touch("end", 2, 130, 10, 1);    // lifted where it went down: a tap
  Multitouch::touch("end", 7, 130, 10, 1);    // never began: ignored
  // Sliding from a to b gives out, over and move. Finger 1 ends on b but began on a, so it makes
  // no tap; finger 2 moved 10 pixels within b and still does.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "a touchBegin 1 primary @10", "b touchBegin 2 @20", "a touchOut 1 primary @110",
                      "b touchOver 1 primary @10", "b touchMove 1 primary @10", "b touchEnd 1 primary @10",
                      "b touchEnd 2 @30", "b touchTap 2 @30"}));
  EXPECT_THROW(Multitouch::setInputMode("pinch"), std::exception);
  EXPECT_FALSE(Multitouch::supportsTouchEvents());  // the offscreen window has no touch device
  EXPECT_EQ(Multitouch::maxTouchPoints(), 0);
  Multitouch::setInputMode("gesture");
  Lib::current()->removeChild(a);
  Lib::current()->removeChild(b);
}

TEST(Accelerometer, ADesktopHasNone) {
  EXPECT_FALSE(Accelerometer::isSupported());
  Accelerometer acc;
  EXPECT_FALSE(acc.muted());
  // An interval is accepted even without a sensor; only the negative one throws.
  acc.setRequestedUpdateInterval(50);
  EXPECT_THROW(acc.setRequestedUpdateInterval(-1), std::exception);
}

}  // namespace
}  // namespace brindle::display
