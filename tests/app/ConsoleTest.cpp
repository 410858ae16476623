/*
 * Drives the log console of a run view without a window: log lines go into the script manager's
 * queue, frames are stepped by hand, and mouse events are injected at stage coordinates. The tests
 * then read the view's own fields and the positions of its message fields. Log lines become
 * visible only as frames run, so a test must step before it looks. The stage is shared by the
 * whole process, which is why each run is ended and the stage size put back.
 */
#include <gtest/gtest.h>

#include "app/Env.h"
#include "app/RunView.h"
#include "core/Convert.h"
#include "host/ScriptHarness.h"
#include "platform/display/window/Lib.h"

namespace test {
namespace {

// Strip and button sizes are given in millimetres, so expected positions go through this
// conversion instead of fixed pixel counts.
double mm(double n) {
  return Env::mmToPixels(n);
}

double textHeight(const Value& field) {
  return getMember(field, "textHeight").toFloat();
}
double yOf(const Value& field) {
  return getMember(field, "y").toFloat();
}
std::string textOf(const Value& field) {
  return getMember(field, "text").toString();
}

// A run view in run mode with the console, fed log lines directly through its manager's queue.
class Console : public ::testing::Test {
 protected:
  // The stage gets its size before the view exists, because the expected layout numbers start from
  // 800 by 600. Run mode and the script start come before any logging, since the log helpers reach
  // through the view's luaManager.
  void SetUp() override {
    display::Lib::stage()->resize(800, 600);
    view = std::make_shared<view::RunView>(fn([this](int code, bool restart, bool console) {
      ready.push_back({code, restart, console});
    }));
    view->switchToRunMode(true);
    view->runLua("");
  }
  // A test may already have ended its run, so luaExit is called only while luaSprite is set. The
  // frames after it let the exit finish before the next test takes over the same stage.
  void TearDown() override {
    if (view->luaSprite) view->luaExit(0, false);
    for (int i = 0; i < 5; ++i) display::Lib::step();
    display::Lib::stage()->resize(800, 600);
  }
  // Queues the lines and runs frames until the pump has taken them all (one a frame).
  void log(std::initializer_list<std::string> lines) {
    for (const auto& l : lines) view->luaManager->logger->add(l);
    for (size_t i = 0; i < lines.size(); ++i) display::Lib::step();
  }
  void logMany(int n) {
    for (int i = 0; i < n; ++i) view->luaManager->logger->add("line " + std::to_string(i));
    for (int i = 0; i < n; ++i) display::Lib::step();
  }
  // What is left for messages between the 9 mm header strip and the 3 mm footer strip.
  double logHeight() const { return view->consoleHeight - mm(9) - mm(3); }
  double consoleX() const { return view->consoleSprite->x(); }
  double consoleY() const { return view->consoleSprite->y(); }
  const Value& message(size_t i) const { return view->messages->at(i); }

  std::shared_ptr<view::RunView> view;
  struct Ready {
    int code;
    bool restart, console;
  };
  // One entry for each call of the view's callback, so its size tells how often a run has ended.
  std::vector<Ready> ready;
};

// The margins are a tenth of the stage width, the top lies at two thirds of its height and the
// height is a fifth of it: 800 by 600 gives 80, 400, 640 and 120. The height never falls below
// both strips plus 7 mm of log. The second resize shows that a live console is laid out again.
TEST_F(Console, LaysItselfOutInProportionToTheStage) {
  EXPECT_DOUBLE_EQ(consoleX(), 80);
  EXPECT_DOUBLE_EQ(consoleY(), 400);
  EXPECT_DOUBLE_EQ(view->consoleWidth, 640);
  EXPECT_DOUBLE_EQ(view->consoleHeight, std::max(120.0, mm(9) + mm(3) + mm(7)));
  display::Lib::stage()->resize(1000, 900);
  EXPECT_DOUBLE_EQ(consoleX(), 100);
  EXPECT_DOUBLE_EQ(consoleY(), 600);
  EXPECT_DOUBLE_EQ(view->consoleWidth, 800);
  EXPECT_DOUBLE_EQ(view->consoleHeight, 180);
}

// The limit is inclusive: 2000 characters stay whole, and the 2001st is replaced by the notice.
TEST_F(Console, LongMessagesAreCutAndTheBudgetStopsTheLog) {
  std::string exact(2000, 'a'), over(2001, 'b');
  log({exact, over, "line1\r\nline2"});
  ASSERT_EQ(view->messages->size(), 3u);
  EXPECT_EQ(textOf(message(0)), exact);
  EXPECT_EQ(
      textOf(message(1)),
      std::string(2000, 'b') + "\n... LOG MESSAGE TO LONG AND TRUNCATED TO 2000 CHARACTERS ...");
  EXPECT_EQ(textOf(message(2)), "line1\nline2");

  // Leaves room for exactly ten more characters. The 16-character line keeps its first ten and
  // carries the notice, and the line after it adds no message at all, so the count goes from three
  // to four, not five.
  view->consoleLogMaxSize = view->consoleLogSize + 10;
  log({"0123456789ABCDEF", "dropped"});
  ASSERT_EQ(view->messages->size(), 4u);
  EXPECT_EQ(textOf(message(3)), "0123456789 ...\nMAXIMUM LOG SIZE EXCEEDED. (" +
                                    std::to_string(view->consoleLogMaxSize) +
                                    " CHARACTERS). CLEAR LOG TO CONTINUE ...");
}

TEST_F(Console, TheFirstMessageSitsAtTheTopAndLaterOnesKeepTheNewestAtTheBottom) {
  log({"first"});
  EXPECT_DOUBLE_EQ(yOf(message(0)), 0);
  // Full alpha marks the button as usable once there is something to clear; clearing dims it to
  // 0.5.
  EXPECT_DOUBLE_EQ(getMember(view->btnClearLog, "alpha").toFloat(), 1.0);
  logMany(20);
  const Value& newest = view->messages->at(view->messages->size() - 1);
  // The newest message ends two pixels above the bottom edge of the log area.
  EXPECT_NEAR(yOf(newest) + textHeight(newest) + 2, logHeight(), 0.01);
  // The index is 0 while the oldest message is at the top and -1 for an empty log, so a positive
  // value means that older lines have moved out above.
  EXPECT_GT(view->visibleMessaegIndex, 0);
}

TEST_F(Console, TheWheelScrollsTheLogSevenPixelsANotchAndNothingOverTheStrips) {
  // Enough lines to overflow the log area; with fewer there would be nothing to scroll to.
  logMany(20);
  const Value& newest = view->messages->at(view->messages->size() - 1);
  double before = yOf(newest);
  double logX = consoleX() + 50, logY = consoleY() + mm(9) + 10;
  display::Lib::injectMouse("mouseWheel", logX, logY, false, 1);
  EXPECT_NEAR(yOf(newest), before + 7, 0.01);
  display::Lib::injectMouse("mouseWheel", logX, consoleY() + 3, false, 1);  // the header strip
  EXPECT_NEAR(yOf(newest), before + 7, 0.01);
  // Towards older messages the oldest stops at the top edge.
  display::Lib::injectMouse("mouseWheel", logX, logY, false, 1000);
  EXPECT_EQ(view->visibleMessaegIndex, 0);
  EXPECT_NEAR(yOf(message(0)), 0, 0.01);
}

TEST_F(Console, DraggingTheStripsMovesTheConsoleAndDraggingTheLogScrollsIt) {
  logMany(20);
  double x0 = consoleX(), y0 = consoleY();
  display::Lib::injectMouse("mouseDown", x0 + 200, y0 + 3, true);  // the header strip
  // From y0 + 3 to y0 - 17 and 30 to the right: the console must follow by exactly +30 and -20.
  display::Lib::injectMouse("mouseMove", x0 + 230, y0 - 17, true);
  display::Lib::injectMouse("mouseUp", x0 + 230, y0 - 17, false);
  EXPECT_DOUBLE_EQ(consoleX(), x0 + 30);
  EXPECT_DOUBLE_EQ(consoleY(), y0 - 20);

  const Value& newest = view->messages->at(view->messages->size() - 1);
  double before = yOf(newest);
  // Read again after the first drag, since the console has moved and the old coordinates could
  // miss the log area.
  double lx = consoleX() + 100, ly = consoleY() + mm(9) + 20;
  display::Lib::injectMouse("mouseDown", lx, ly, true);
  display::Lib::injectMouse("mouseMove", lx, ly + 10, true);
  display::Lib::injectMouse("mouseUp", lx, ly + 10, false);
  EXPECT_NEAR(yOf(newest), before + 10, 0.01);
  EXPECT_DOUBLE_EQ(consoleY(), y0 - 20);  // the console stayed where it was
}

TEST_F(Console, ClearDimsItsButtonAndResetsTheBudget) {
  log({"one", "two"});
  auto clear = view->btnClearLog.as<display::DisplayObject>();
  // Injected events take stage coordinates, so the point 3.5 mm into the button is converted
  // first.
  auto centre = clear->localToGlobal(std::make_shared<display::Point>(mm(3.5), mm(3.5)));
  display::Lib::injectMouse("mouseDown", centre->x, centre->y, true);
  display::Lib::injectMouse("mouseUp", centre->x, centre->y, false);
  EXPECT_TRUE(view->messages->empty());
  EXPECT_EQ(view->consoleLogSize, 0);
  EXPECT_EQ(view->visibleMessaegIndex, -1);
  EXPECT_DOUBLE_EQ(getMember(view->btnClearLog, "alpha").toFloat(), 0.5);
  // The log takes lines again after a clear, with its budget counted from zero.
  log({"again"});
  EXPECT_EQ(view->messages->size(), 1u);
}

TEST_F(Console, TheExitButtonEndsTheRunOnceWithCodeZero) {
  auto exit = view->btnSwitchToEdit.as<display::DisplayObject>();
  auto centre = exit->localToGlobal(std::make_shared<display::Point>(mm(3.5), mm(3.5)));
  // The second click lands on the same spot after the exit has been asked for, and must not report
  // a second end.
  for (int i = 0; i < 2; ++i) {
    display::Lib::injectMouse("mouseDown", centre->x, centre->y, true);
    display::Lib::injectMouse("mouseUp", centre->x, centre->y, false);
  }
  for (int i = 0; i < 5; ++i) display::Lib::step();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].code, 0);
  EXPECT_FALSE(ready[0].restart);
  EXPECT_TRUE(ready[0].console);
  EXPECT_FALSE(view->consoleSprite);
}

TEST(ConsoleRun, WithoutTheConsoleOnlyTheScriptContainerIsOnTheStage) {
  auto view = std::make_shared<view::RunView>(nullptr);
  int before = display::Lib::stage()->numChildren();
  view->switchToRunMode(false);
  EXPECT_EQ(display::Lib::stage()->numChildren(), before + 1);
  EXPECT_FALSE(view->consoleSprite);
  // Without a console nothing listens for drags. As the stage is shared, this also needs earlier
  // consoles to have removed their listeners.
  EXPECT_FALSE(display::Lib::stage()->hasEventListener("mouseDown"));
  view->runLua("print('nowhere')");
  // No frame is stepped after the script, so an empty queue means the line was never queued, not
  // that the pump took it.
  EXPECT_EQ(view->luaManager->logger->size(), 0u);
  view->luaExit(0, false);
  for (int i = 0; i < 5; ++i) display::Lib::step();
}

}  // namespace
}  // namespace test
