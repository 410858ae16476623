/*
 * Drives the display list with injected mouse, key and text input and checks which objects hear
 * about it, in which order and phase. The Input fixture puts two nested boxes on the shared stage,
 * and its recorders write each event they receive into a log that the tests compare as a whole.
 * The later tests use the stage without the fixture, to check when a frame is drawn, what ends up
 * in it and how typed text is edited. Stage, pointer position and focus are global, so tests have
 * to undo what they add or change there.
 */
#include <gtest/gtest.h>

#include "core/ClassBuilder.h"
#include "core/Convert.h"
#include "platform/display/displaylist/Shape.h"
#include "platform/display/events/Events.h"
#include "platform/display/window/Lib.h"
#include "platform/display/text/TextField.h"

namespace brindle::display {
namespace {

// A container that covers a box of its own space, without drawing.
class Box : public Sprite {
  // Declares staticClassInfo(), which is defined below the class.
  BRINDLE_OBJECT
 public:
  Box(std::string n, double w, double h) : w_(w), h_(h) { name = std::move(n); }
  Bounds selfBounds() const override { return Bounds{0, 0, w_, h_}; }
  // The right and bottom edges are exclusive: a box 50 wide contains x = 49.9 but not x = 50.
  bool hitTestSelf(double x, double y) const override { return x >= 0 && y >= 0 && x < w_ && y < h_; }

 private:
  double w_, h_;
};

// The description is built on the first call and then shared, so its address stays the same for
// the whole run.
const ClassInfo& Box::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Box>("test.Box").base<Sprite>().build();
  return info;
}

// Places a 50 by 50 child inside a parent of the same size that is moved to x = 100 and stretched
// twofold. On the stage both cover x from 100 to 200 and y from 0 to 50, so stage point (150, 10)
// is (25, 10) in the child.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = std::make_shared<Box>("parent", 50, 50);
    child = std::make_shared<Box>("child", 50, 50);
    parent->addChild(child);
    parent->setX(100);
    parent->setScaleX(2);
    Lib::stage()->addChild(parent);
    Lib::injectMouse("mouseMove", 5, 300, false);  // start over the empty stage
  }
  void TearDown() override {
    // The pointer leaves the boxes while they are still on the stage, so the next test does not
    // start with the pointer over an object that is gone.
    Lib::injectMouse("mouseMove", 5, 300, false);
    Lib::setFocus(nullptr);
    Lib::stage()->removeChild(parent);
  }
  // Records "node:type:phase" for every listener it is added as.
  FunctionPtr recorder(const std::string& node) {
    return fn([this, node](const Value& e) {
      auto event = e.as<Event>();
      log.push_back(node + ":" + event->type + ":" + std::to_string(event->eventPhase));
    });
  }
  void listen(const std::shared_ptr<EventDispatcher>& d, const std::string& node, const std::string& type) {
    // Registers for the capture phase and then for target and bubble. The capture registration
    // stays silent on the target itself, so a target logs an event once.
    d->addEventListener(type, recorder(node), true);
    d->addEventListener(type, recorder(node));
  }
  std::shared_ptr<Box> parent, child;
  std::vector<std::string> log;
};

TEST_F(Input, EventsFlowThroughCaptureTargetAndBubble) {
  listen(Lib::stage(), "stage", "mouseDown");
  listen(parent, "parent", "mouseDown");
  listen(child, "child", "mouseDown");
  Lib::injectMouse("mouseDown", 150, 10, true);  // child spans 100..200 on the stage
  // The trailing number is the event phase: 1 on the way down, 2 at the target, 3 on the way back
  // up.
  EXPECT_EQ(log, (std::vector<std::string>{"stage:mouseDown:1", "parent:mouseDown:1", "child:mouseDown:2",
                                           "parent:mouseDown:3", "stage:mouseDown:3"}));
  // The stage outlives the fixture, and its recorders hold a pointer to the fixture. Left in
  // place, they would write to a destroyed log on a later press.
  Lib::stage()->removeAllEvents(false, Value());
}

TEST_F(Input, HitTestingFollowsTransformsAndInputFlags) {
  struct Case {
    const char* what;
    double x, y;
    std::function<void()> setup;
    std::string target;
  };
  // Stage x maps to box x as (x - 100) / 2: 190 gives 45, inside the width of 50, while 210 gives
  // 55 and 90 gives -5, both outside. In the last case y = 30 lies below the scroll rectangle's
  // height of 20.
  const Case cases[] = {
      {"inside the scaled child", 190, 40, [] {}, "child"},
      {"past the scaled box", 210, 40, [] {}, "stage"},
      {"left of the moved parent", 90, 40, [] {}, "stage"},
      {"children shut off", 150, 10, [this] { parent->mouseChildren = false; }, "parent"},
      {"child takes no mouse: its parent's own box", 150, 10, [this] { child->mouseEnabled = false; }, "parent"},
      {"neither takes the mouse", 150, 10, [this] { child->mouseEnabled = parent->mouseEnabled = false; }, "stage"},
      {"hidden", 150, 10, [this] { parent->setVisible(false); }, "stage"},
      {"clipped by the scroll rectangle", 150, 30,
       [this] { parent->setScrollRect(std::make_shared<Rectangle>(0, 0, 50, 20)); }, "stage"},
  };
  for (const Case& c : cases) {
    // Resets all flags before each case, so a setup changes one thing from a known state and the
    // cases do not depend on their order.
    parent->mouseChildren = true;
    child->mouseEnabled = parent->mouseEnabled = true;
    parent->setVisible(true);
    parent->setScrollRect(nullptr);
    c.setup();
    std::string got;
    auto listener = fn([&](const Value& e) { got = getMember(e, "target").as<DisplayObject>()->name; });
    Lib::stage()->addEventListener("mouseDown", listener);  // every press bubbles to the stage
    Lib::injectMouse("mouseDown", c.x, c.y, true);
    // Releases the button, so that the next case starts with a fresh press.
    Lib::injectMouse("mouseUp", c.x, c.y, false);
    // The listener refers to locals of this iteration and must be gone before they are.
    Lib::stage()->removeEventListener("mouseDown", listener);
    EXPECT_EQ(got, c.target) << c.what;
  }
}

TEST_F(Input, StopPropagationAndStopImmediatePropagation) {
  int parentBubble = 0, second = 0;
  parent->addEventListener("click", fn([](const Value& e) { e.as<Event>()->stopPropagation(); }), true);
  parent->addEventListener("click", fn([&](const Value&) { ++parentBubble; }));
  // Must be registered before the counting listener: listeners on one object run in the order they
  // were added, and this one cuts off those after it.
  child->addEventListener("mouseDown", fn([](const Value& e) { e.as<Event>()->stopImmediatePropagation(); }));
  child->addEventListener("mouseDown", fn([&](const Value&) { ++second; }));
  Lib::injectMouse("mouseDown", 150, 10, true);
  Lib::injectMouse("mouseUp", 150, 10, false);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(parentBubble, 0);  // stopped in the capture phase: neither the child nor the bubble
}

TEST_F(Input, PointerMovesGiveOverOutAndRollEvents) {
  for (auto [node, d] : {std::pair<std::string, std::shared_ptr<EventDispatcher>>{"parent", parent}, {"child", child}}) {
    for (const char* type : {"mouseOver", "mouseOut", "rollOver", "rollOut"}) d->addEventListener(type, recorder(node));
  }
  Lib::injectMouse("mouseMove", 150, 10, false);
  // mouseOver goes to the innermost object and bubbles, so the parent sees it in phase 3. rollOver
  // is sent to each entered object separately, hence phase 2 for both, with the outer one first.
  EXPECT_EQ(log, (std::vector<std::string>{"child:mouseOver:2", "parent:mouseOver:3", "parent:rollOver:2",
                                           "child:rollOver:2"}));
  log.clear();
  Lib::injectMouse("mouseMove", 500, 10, false);
  // On leaving, the roll events run the other way, from the inner object to the outer.
  EXPECT_EQ(log, (std::vector<std::string>{"child:mouseOut:2", "parent:mouseOut:3", "child:rollOut:2",
                                           "parent:rollOut:2"}));
}

TEST_F(Input, KeysGoToTheFocusedObjectAndBubble) {
  std::vector<std::string> seen;
  auto keys = [&](const std::string& node) {
    // The node name is captured by value because the parameter is gone once keys() returns,
    // whereas seen lives until the end of the test.
    return fn([&seen, node](const Value& e) {
      seen.push_back(node + ":" + getMember(e, "type").toString() + ":" + getMember(e, "keyCode").toString() + ":" +
                     getMember(e, "charCode").toString());
    });
  };
  child->addEventListener("keyDown", keys("child"));
  Lib::stage()->addEventListener("keyDown", keys("stage"));
  Lib::injectKey("keyDown", 65, 97);  // nothing focused: the stage
  Lib::setFocus(child);
  Lib::injectKey("keyDown", 37, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"stage:keyDown:65:97", "child:keyDown:37:0", "stage:keyDown:37:0"}));
  // These listeners write to a local vector, so they may not stay on the stage after the test.
  Lib::stage()->removeAllEvents(false, Value());
}

TEST_F(Input, ClicksDoubleClicksFocusAndTheWheel) {
  child->doubleClickEnabled = true;
  listen(child, "child", "click");
  listen(child, "child", "doubleClick");
  listen(child, "child", "focusIn");
  listen(child, "child", "focusOut");
  int delta = 0;
  child->addEventListener("mouseWheel", fn([&](const Value& e) { delta = e.as<MouseEvent>()->delta; }));
  // Two complete clicks without a pause between them are close enough to count as a double click.
  for (int i = 0; i < 2; ++i) {
    Lib::injectMouse("mouseDown", 150, 10, true);
    Lib::injectMouse("mouseUp", 150, 10, false);
  }
  // The first press moves the focus before its click arrives, and the second press finds the focus
  // already there and adds no focusIn. The doubleClick follows the second click and does not
  // replace it.
  EXPECT_EQ(log, (std::vector<std::string>{"child:focusIn:2", "child:click:2", "child:click:2", "child:doubleClick:2"}));
  EXPECT_TRUE(same(Lib::stage()->focus, child));
  Lib::injectMouse("mouseWheel", 150, 10, false, -3);
  EXPECT_EQ(delta, -3);
  log.clear();
  Lib::injectMouse("mouseDown", 500, 500, true);  // the empty stage takes the focus away
  EXPECT_EQ(log, (std::vector<std::string>{"child:focusOut:2"}));
  EXPECT_TRUE(Lib::stage()->focus.isNull());
}

}  // namespace
}  // namespace brindle::display

namespace brindle::display {
namespace {

TEST(Frames, AFrameInWhichNothingChangedDrawsNothing) {
  auto box = std::make_shared<Box>("still", 10, 10);
  Lib::stage()->addChild(box);
  // Draws the newly added box first, so that the count taken next is a settled baseline.
  Lib::step();
  int64_t drawn = Lib::framesDrawn();
  for (int i = 0; i < 5; ++i) Lib::step();
  EXPECT_EQ(Lib::framesDrawn(), drawn);
  box->setX(3);
  Lib::step();
  // Moving the box makes the next step draw exactly one frame.
  EXPECT_EQ(Lib::framesDrawn(), drawn + 1);
  Lib::stage()->removeChild(box);
}

}  // namespace
}  // namespace brindle::display

namespace brindle::display {
namespace {

TEST(Frames, AnObjectScaledToNothingDrawsNothingAndStopsNothing) {
  auto flat = std::make_shared<Shape>();
  flat->graphics()->beginFill(0xFF0000);
  flat->graphics()->drawRect(0, 0, 50, 50);
  // A zero scale gives a transform that cannot be inverted. The second shape is added after this
  // one to show that drawing carries on past it.
  flat->setScaleX(0);
  auto after = std::make_shared<Shape>();
  after->graphics()->beginFill(0x0000FF);
  after->graphics()->drawRect(100, 0, 50, 50);
  // A white background makes the blue pixel proof that the second shape was really drawn.
  Lib::stage()->color = 0xFFFFFF;
  Lib::stage()->addChild(flat);
  Lib::stage()->addChild(after);
  Lib::renderNow();
  EXPECT_EQ(Lib::pixel(120, 20), 0x0000FFu);  // drawn after the flattened shape
  Lib::stage()->removeChild(flat);
  Lib::stage()->removeChild(after);
}

}  // namespace
}  // namespace brindle::display

namespace brindle::display {
namespace {

TEST(Frames, TypedTextReachesTheFocusedInputField) {
  auto field = std::make_shared<TextField>();
  setMember(Value(std::static_pointer_cast<Object>(field)), "type", "input");
  Lib::stage()->addChild(field);
  Lib::setFocus(field);
  Lib::injectText("ab");
  // Backspace arrives as a key event and not as text. It turns "ab" into "a", and the following
  // "c" makes "ac".
  Lib::injectKey("keyDown", 8, 8);  // backspace
  Lib::injectText("c");
  EXPECT_EQ(getMember(Value(std::static_pointer_cast<Object>(field)), "text").toString(), "ac");
  Lib::setFocus(nullptr);
  // With nothing focused, typed text goes nowhere, and the field keeps its content.
  Lib::injectText("ignored");
  EXPECT_EQ(getMember(Value(std::static_pointer_cast<Object>(field)), "text").toString(), "ac");
  Lib::stage()->removeChild(field);
}

}  // namespace
}  // namespace brindle::display
