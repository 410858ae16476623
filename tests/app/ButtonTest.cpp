#include <gtest/gtest.h>

#include "app/Button.h"
#include "core/Convert.h"
#include "platform/display/window/Lib.h"

namespace ui::button {
namespace {

using namespace brindle;

const char* const kDot =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
    "<circle cx='5' cy='5' r='5' fill='::color::'/></svg>";

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button = Button::create(Record::make({{"color", "#0000ff"}}));
    button->setX(10);
    button->setY(10);
    display::Lib::stage()->addChild(button);
  }
  void TearDown() override { button->destroy(); }
  uint32_t at(int x, int y) {
    display::Lib::renderNow();
    return display::Lib::pixel(x, y);
  }
  ButtonPtr button;
};

TEST_F(ButtonTest, ABareButtonIsATransparentRectangleWithABorder) {
  EXPECT_EQ(at(10, 30), 0x000000u);  // the left border, on the edge
  EXPECT_EQ(at(40, 10), 0x000000u);  // the top border
  EXPECT_EQ(at(40, 30), 0xFFFFFFu);  // a transparent inside: the stage shows through
  button->set_borderThick(0);
  EXPECT_EQ(at(10, 30), 0xFFFFFFu);
  int clicks = 0;
  button->addEventListener("click", fn([&](const Value&) { ++clicks; }));
  display::Lib::injectMouse("mouseDown", 40, 30, true);
  display::Lib::injectMouse("mouseUp", 40, 30, false);
  EXPECT_EQ(clicks, 1);  // the transparent rectangle still takes clicks
}

TEST_F(ButtonTest, DrawingsFitTheButtonLessTheirBorder) {
  button->set_svg(kDot);
  ASSERT_TRUE(button->svgData);
  EXPECT_EQ(button->svgData->width(), 38);  // min(60, 40) - 2
  EXPECT_EQ(button->svgMinWidth, 38);
  EXPECT_EQ(button->svgSprite->x(), 11);  // centred: (60 - 38) / 2
  EXPECT_EQ(at(40, 30), 0x0000FFu);       // the template gave the colour

  auto small = Button::create(Value());
  small->set_height(7.5);
  small->set_svg(kDot);
  EXPECT_EQ(small->svgData->width(), 6);  // floor(5.5 + 0.5)
  small->destroy();

  int version = button->svgData->layoutVersion();
  button->set_width(60);  // the same size: nothing is laid out again
  EXPECT_EQ(button->svgData->layoutVersion(), version);
  button->set_width(100);
  EXPECT_EQ(button->svgData->width(), 38);  // still min(100, 40) - 2, but laid out again
  EXPECT_EQ(button->svgSprite->x(), 31);
}

TEST_F(ButtonTest, ToggleModeShowsTheMatchingDrawing) {
  button->toggleMode = true;
  button->set_svg(kDot);
  auto click = [&] {
    display::Lib::injectMouse("mouseDown", 40, 30, true);
    display::Lib::injectMouse("mouseUp", 40, 30, false);
  };
  click();  // no toggled drawing: the normal one hides, nothing shows
  EXPECT_TRUE(button->toggle);
  EXPECT_FALSE(button->svgSprite->visible());
  button->set_svgToggle(std::string(kDot));
  ASSERT_TRUE(button->svgToggleSprite);
  EXPECT_TRUE(button->svgToggleSprite->visible());
  click();
  EXPECT_FALSE(button->toggle);
  EXPECT_TRUE(button->svgSprite->visible());
  EXPECT_FALSE(button->svgToggleSprite->visible());
  button->toggleMode = false;
  click();
  EXPECT_FALSE(button->toggle);  // outside toggle mode clicks leave it alone
}

TEST_F(ButtonTest, ABadDrawingFailsAndTheSameTextIsNotParsedAgain) {
  button->set_svg(kDot);
  EXPECT_THROW(button->set_svg(std::string("<svg><circle")), Error);
  EXPECT_EQ(button->svg.toString(), "<svg><circle");
  EXPECT_FALSE(button->svgSprite);
  EXPECT_NO_THROW(button->set_svg(std::string("<svg><circle")));  // unchanged text: nothing happens
  EXPECT_THROW(button->set_svg(std::string("<svg>::if x::</svg>")), Error);  // template error
  button->set_svg(Value());
  EXPECT_FALSE(button->svgData);
}

TEST_F(ButtonTest, DestroyTwiceIsHarmless) {
  button->set_svg(kDot);
  button->destroy();
  EXPECT_FALSE(button->parent());
  EXPECT_FALSE(button->svgData);
  button->destroy();
  EXPECT_EQ(at(10, 30), 0xFFFFFFu);
}

}  // namespace
}  // namespace ui::button
