/*
 * Exercises the display event classes both through their runtime class descriptions, by name, and
 * through their C++ constructors. The two table tests walk lists of classes: one derives the
 * expected constant values from the constants' own names, the other builds an event from
 * positional arguments, clones it and reads the fields back by name. The last test covers state
 * that is filled in after construction and still has to be there in a clone. Two string helpers
 * split the compact tables into names and turn those names into expected values.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "core/Convert.h"
#include "platform/display/events/AccelerometerEvent.h"
#include "platform/display/events/AsyncErrorEvent.h"
#include "platform/display/events/ErrorEvent.h"
#include "platform/display/events/Events.h"
#include "platform/display/events/HTTPStatusEvent.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/events/KeyboardEvent.h"
#include "platform/display/events/NetStatusEvent.h"
#include "platform/display/events/ProgressEvent.h"
#include "platform/display/events/SoftKeyboardEvent.h"
#include "platform/display/events/StageVideoEvent.h"
#include "platform/display/events/TextEvent.h"
#include "platform/display/events/TouchEvent.h"

namespace brindle::display {
namespace {

// ENTER_FRAME is "enterFrame"; a letter after a digit stays upper case (CONTEXT3D_CREATE is
// "context3DCreate").
std::string lowerCamel(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char ch : name) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    // The emptiness check must come first, since back() on an empty string is undefined. The cast
    // keeps a negative char from reaching isdigit, which accepts only unsigned char values and
    // EOF.
    bool afterDigit = !out.empty() && std::isdigit(static_cast<unsigned char>(out.back()));
    // Input is upper case, so keeping ch as it stands gives a capital. For CONTEXT3D_CREATE the D
    // follows the digit 3 and stays, the C follows an underscore and stays, and the other letters
    // are lowered. A leading underscore does not capitalise the first letter, because out is still
    // empty.
    out += (upper || afterDigit) && !out.empty() ? ch : static_cast<char>(std::tolower(ch));
    upper = false;
  }
  return out;
}

// Splits on runs of white space. The tables below rely on this: adjacent literals are joined by
// the compiler, so each piece that continues on the next line needs its trailing space, or two
// names would fuse into one.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(EventClasses, CarryTheirTypeNamesAsConstants) {
  // The helper is checked first, because the expected values in the table test are computed with
  // it.
  EXPECT_EQ(lowerCamel("CONTEXT3D_CREATE"), "context3DCreate");
  EXPECT_EQ(lowerCamel("ID3"), "id3");
  EXPECT_EQ(lowerCamel("ENTER_FRAME"), "enterFrame");
  struct Case {
    const ClassInfo& cls;
    const char* constants;
  };
  const Case cases[] = {
      {Event::staticClassInfo(),
       "ACTIVATE ADDED ADDED_TO_STAGE CANCEL CHANGE CLOSE COMPLETE CONNECT CONTEXT3D_CREATE "
       "CONTEXT3D_LOST DEACTIVATE ENTER_FRAME ID3 INIT MOUSE_LEAVE OPEN REMOVED REMOVED_FROM_STAGE "
       "RENDER RESIZE SCROLL SELECT SOUND_COMPLETE TAB_CHILDREN_CHANGE TAB_ENABLED_CHANGE "
       "TAB_INDEX_CHANGE UNLOAD VIDEO_FRAME"},
      {MouseEvent::staticClassInfo(),
       "CLICK DOUBLE_CLICK MIDDLE_CLICK MIDDLE_MOUSE_DOWN MIDDLE_MOUSE_UP MOUSE_DOWN MOUSE_MOVE "
       "MOUSE_OUT MOUSE_OVER MOUSE_UP MOUSE_WHEEL RIGHT_CLICK RIGHT_MOUSE_DOWN RIGHT_MOUSE_UP "
       "ROLL_OUT ROLL_OVER"},
      {TouchEvent::staticClassInfo(),
       "TOUCH_BEGIN TOUCH_END TOUCH_MOVE TOUCH_OUT TOUCH_OVER TOUCH_ROLL_OUT TOUCH_ROLL_OVER "
       "TOUCH_TAP"},
      {KeyboardEvent::staticClassInfo(), "KEY_DOWN KEY_UP"},
      {FocusEvent::staticClassInfo(), "FOCUS_IN FOCUS_OUT KEY_FOCUS_CHANGE MOUSE_FOCUS_CHANGE"},
      {TextEvent::staticClassInfo(), "LINK TEXT_INPUT"},
      {TimerEvent::staticClassInfo(), "TIMER TIMER_COMPLETE"},
      {ProgressEvent::staticClassInfo(), "PROGRESS SOCKET_DATA"},
      {SoftKeyboardEvent::staticClassInfo(),
       "SOFT_KEYBOARD_ACTIVATE SOFT_KEYBOARD_ACTIVATING SOFT_KEYBOARD_DEACTIVATE"},
      {IOErrorEvent::staticClassInfo(), "IO_ERROR"},
      {AsyncErrorEvent::staticClassInfo(), "ASYNC_ERROR"},
      {ErrorEvent::staticClassInfo(), "ERROR"},
      {HTTPStatusEvent::staticClassInfo(), "HTTP_STATUS"},
      {NetStatusEvent::staticClassInfo(), "NET_STATUS"},
      {AccelerometerEvent::staticClassInfo(), "UPDATE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls.name());
    auto expected = words(c.constants);
    // Comparing sets catches both a missing constant and one that the table does not list, while
    // the order of declaration does not matter. A new constant on one of these classes therefore
    // has to be added to the table as well.
    EXPECT_EQ(std::set<std::string>(c.cls.staticNames().begin(), c.cls.staticNames().end()),
              std::set<std::string>(expected.begin(), expected.end()));
    for (const std::string& name : expected) {
      EXPECT_EQ(c.cls.getStatic(name).toString(), lowerCamel(name)) << name;
      // Constants are read-only: assigning one through the class description has to throw.
      EXPECT_THROW(c.cls.setStatic(name, "x"), Error) << name;
    }
  }
  // This class stays out of the table because its values do not all follow the naming rule.
  // RENDER_STATUS_ACCELERATED would become "renderStatusAccelerated", but its value is just
  // "accelerated".
  const ClassInfo& video = StageVideoEvent::staticClassInfo();
  EXPECT_EQ(video.getStatic("RENDER_STATE").toString(), "renderState");
  EXPECT_EQ(video.getStatic("RENDER_STATUS_ACCELERATED").toString(), "accelerated");
  EXPECT_EQ(video.getStatic("RENDER_STATUS_SOFTWARE").toString(), "software");
  EXPECT_EQ(video.getStatic("RENDER_STATUS_UNAVAILABLE").toString(), "unavailable");
  EXPECT_EQ(video.staticNames().size(), 4u);
  // Construction through the class description is refused, although C++ code can still create the
  // event directly, as the last test does.
  EXPECT_FALSE(video.canConstruct());
}

TEST(EventClasses, ConstructFromPositionalArgumentsAndCloneEveryField) {
  // One record serves as both the related object and the info value. It is an object, so a field
  // that was lost and reads as null cannot match it.
  auto info = Record::make({{"code", "NetConnection.Connect.Success"}});
  struct Case {
    const ClassInfo& cls;
    const char* fields;  // in the constructor's order, after type, bubbles and cancelable
    std::vector<Value> values;
  };
  // Field names and values pair up by position, and the order differs between classes:
  // KeyboardEvent takes controlKey before commandKey, TouchEvent the other way round. Those two
  // flags get opposite values, so swapping them in a constructor or a clone shows up.
  const Case cases[] = {
      {KeyboardEvent::staticClassInfo(),
       "charCode keyCode keyLocation ctrlKey altKey shiftKey controlKey commandKey",
       {97, 65, 1, true, false, true, false, true}},
      {TouchEvent::staticClassInfo(),
       "touchPointID isPrimaryTouchPoint localX localY sizeX sizeY pressure relatedObject ctrlKey "
       "altKey shiftKey commandKey controlKey timestamp",
       {3, true, 1.5, 2.5, 4.0, 5.0, 0.75, info, true, false, true, false, true, 123.0}},
      {TextEvent::staticClassInfo(), "text", {"typed"}},
      {ErrorEvent::staticClassInfo(), "text errorID", {"failed", 2032}},
      {IOErrorEvent::staticClassInfo(), "text errorID", {"missing", 2035}},
      {AsyncErrorEvent::staticClassInfo(), "text error", {"late", "the error"}},
      {ProgressEvent::staticClassInfo(), "bytesLoaded bytesTotal", {512.0, 4096.0}},
      {SoftKeyboardEvent::staticClassInfo(), "relatedObject triggerType", {info, "userTriggered"}},
      {HTTPStatusEvent::staticClassInfo(), "status redirected", {404, true}},
      {NetStatusEvent::staticClassInfo(), "info", {info}},
      {AccelerometerEvent::staticClassInfo(),
       "timestamp accelerationX accelerationY accelerationZ",
       {10.0, 0.5, -0.25, 1.0}},
      {MouseEvent::staticClassInfo(),
       "localX localY relatedObject ctrlKey altKey shiftKey buttonDown delta",
       {1.0, 2.0, info, true, true, false, true, -3}},
      {FocusEvent::staticClassInfo(), "relatedObject shiftKey keyCode", {info, true, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls.name());
    // These are the three leading arguments shared by the classes in the table. Both flags are
    // true so that a clone that fell back to false would be noticed.
    std::vector<Value> args{"someType", true, true};
    args.insert(args.end(), c.values.begin(), c.values.end());
    auto event = std::dynamic_pointer_cast<Event>(c.cls.construct(args));
    ASSERT_TRUE(event);
    auto names = words(c.fields);
    // Fatal on purpose, since the loop below indexes the values by the position of the name.
    ASSERT_EQ(names.size(), c.values.size());
    // Cloning goes through a call by name, so the method has to be registered with the class as
    // well as exist in C++.
    auto copy = event->call("clone", {}).as<Event>();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, event);
    // Compares addresses, so the copy must report the very same class description. A clone that
    // came back as a plain Event would fail here even if its common fields matched.
    EXPECT_EQ(&copy->classInfo(), &c.cls);
    for (const auto& e : {event, copy}) {
      EXPECT_EQ(e->type, "someType");
      EXPECT_TRUE(e->bubbles && e->cancelable);
      for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(same(e->get(names[i]), c.values[i]))
            << names[i] << ": " << e->get(names[i]).toString();
      }
    }
    // Missing arguments are null: zero, false or empty.
    auto bare = std::dynamic_pointer_cast<Event>(c.cls.construct(std::vector<Value>{"t"}));
    EXPECT_FALSE(bare->bubbles);
    // A truth test covers the differing field types at once: null, false, zero and the empty
    // string all count as false.
    for (const std::string& name : names) EXPECT_FALSE(bare->get(name).toBool()) << name;
  }
}

TEST(EventClasses, ClonesKeepWhatTheFrameworkFillsIn) {
  // The status and colour space go in through the constructor, while codecInfo is assigned
  // afterwards, so a clone that merely repeats the constructor call would lose it. The event lives
  // on the stack, so clone() has to work without a shared_ptr owning the original.
  StageVideoEvent video(StageVideoEvent::RENDER_STATE, false, false,
                        StageVideoEvent::RENDER_STATUS_SOFTWARE, "sRGB");
  video.codecInfo = "avc1";
  auto v = std::dynamic_pointer_cast<StageVideoEvent>(video.clone());
  EXPECT_EQ(v->status, "software");
  EXPECT_EQ(v->colorSpace, "sRGB");
  EXPECT_EQ(v->codecInfo, "avc1");

  TouchEvent touch(TouchEvent::TOUCH_TAP);
  touch.stageX = 7, touch.stageY = 8;
  auto t = std::dynamic_pointer_cast<TouchEvent>(touch.clone());
  // Given only a type, the C++ constructor makes a touch event that bubbles. Building one through
  // the class description with only a type gives false instead, as the previous test checks.
  EXPECT_TRUE(t->bubbles);
  EXPECT_EQ(t->stageX, 7);
  EXPECT_EQ(t->stageY, 8);

  auto status = std::make_shared<HTTPStatusEvent>(HTTPStatusEvent::HTTP_STATUS, false, false, 301);
  status->responseURL = "http://example.com/moved";
  status->responseHeaders->push("Location: /moved");
  auto s = status->call("clone", {}).as<HTTPStatusEvent>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->get("responseURL").toString(), "http://example.com/moved");
  // Only the count is compared, so this holds whether the copy shares the header array or owns
  // another one.
  EXPECT_EQ(s->responseHeaders->size(), 1u);

  // The error events are text events too.
  IOErrorEvent io(IOErrorEvent::IO_ERROR, false, false, "bad data", 2124);
  EXPECT_TRUE(io.classInfo().isSubclassOf(ErrorEvent::staticClassInfo()));
  EXPECT_TRUE(io.classInfo().isSubclassOf(TextEvent::staticClassInfo()));
  EXPECT_EQ(io.get("text").toString(), "bad data");
}

}  // namespace
}  // namespace brindle::display
