/*
 * Checks the geometry and colour classes both through their C++ methods and through the by-name
 * get, set and call that scripts use. Rectangles are compared against worked results, colour
 * transforms against exact ARGB values. The last test links a parent and a child object to tell a
 * transform's local values from the concatenated ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Convert.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/DisplayObjectContainer.h"
#include "platform/display/Rectangle.h"
#include "platform/display/Transform.h"

namespace brindle::display {
namespace {

RectanglePtr rect(double x, double y, double w, double h) {
  return std::make_shared<Rectangle>(x, y, w, h);
}

// A container that covers a box of its own space.
class Block : public Sprite {
  BRINDLE_OBJECT
 public:
  Block(double w, double h) : w_(w), h_(h) {}
  // Fixed bounds starting at the origin, so that the expected pixel bounds can be worked out by
  // hand.
  Bounds selfBounds() const override { return Bounds{0, 0, w_, h_}; }

 private:
  double w_, h_;
};

// Built once, on the first call; naming Sprite as base is what links the test class to the
// inherited script members.
const ClassInfo& Block::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Block>("test.Block").base<Sprite>().build();
  return info;
}

TEST(GeomRectangle, IntersectionUnionAndContainment) {
  // An expected intersection of {} is the empty rectangle, which goes with intersects being false
  // in these rows.
  struct Case {
    Rectangle a, b;
    Rectangle intersection, united;
    bool intersects, aContainsB;
  };
  // In the fifth row x overlaps from max(-5, -10) = -5 to min(5, 0) = 0 and y from 0 to 2, giving
  // {-5, 0, 5, 2}; the union spans x from -10 to 5 and y from -5 to 5.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}, true, false},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}, true, true},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {}, {0, 0, 15, 10}, false, false},  // edges touch only
      {{0, 0, 10, 10}, {20, 20, 1, 1}, {}, {0, 0, 21, 21}, false, false},
      {{-5, -5, 10, 10}, {-10, 0, 10, 2}, {-5, 0, 5, 2}, {-10, -5, 15, 10}, true, false},
      {{0, 0, 10, 10}, {3, 3, 0, 0}, {}, {0, 0, 10, 10}, false, false},  // empty adds nothing
      {{0, 0, 0, 5}, {1, 1, 2, 2}, {}, {1, 1, 2, 2}, false, false},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.toString() + " " + c.b.toString());
    EXPECT_TRUE(c.a.intersection(c.b).equals(c.intersection)) << c.a.intersection(c.b).toString();
    // Intersection must not depend on the order of its operands.
    EXPECT_TRUE(c.b.intersection(c.a).equals(c.intersection));
    EXPECT_TRUE(c.a.united(c.b).equals(c.united)) << c.a.united(c.b).toString();
    EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    EXPECT_EQ(c.a.containsRect(c.b), c.aContainsB);
  }
}

TEST(GeomRectangle, EdgesAndCornersMoveOneSide) {
  auto r = rect(10, 20, 30, 40);
  // The opposite edge stays put: left goes from 10 to 0 while right remains 40, so the width grows
  // from 30 to 40. Likewise bottom at 100 with top at 20 gives height 80.
  r->set("left", 0);
  r->set("bottom", 100);
  EXPECT_TRUE(r->equals(Rectangle(0, 20, 40, 80))) << r->toString();
  r->set("top", 30);
  r->set("right", 50);
  EXPECT_TRUE(r->equals(Rectangle(0, 30, 50, 70))) << r->toString();
  r->set("bottomRight", std::make_shared<Point>(10, 40));
  EXPECT_TRUE(r->equals(Rectangle(0, 30, 10, 10))) << r->toString();
  r->set("topLeft", std::make_shared<Point>(5, 5));  // keeps the size
  r->set("size", std::make_shared<Point>(2, 3));
  EXPECT_TRUE(r->equals(Rectangle(5, 5, 2, 3))) << r->toString();
  // Inflating by (1, 2) moves each side outwards, so {5, 5, 2, 3} becomes {4, 3, 4, 7}; the offset
  // then shifts it to {14, -7, 4, 7}.
  r->call("inflatePoint", std::vector<Value>{std::make_shared<Point>(1, 2)});
  r->call("offset", std::vector<Value>{10, -10});
  EXPECT_TRUE(r->equals(Rectangle(14, -7, 4, 7))) << r->toString();
  EXPECT_TRUE(r->contains(14, -7));
  EXPECT_FALSE(r->contains(18, 0));  // the right edge is outside
  EXPECT_EQ(r->get("bottomRight").as<Point>()->toString(), "(x=18, y=0)");
}

TEST(GeomRectangle, ScriptCallsRefuseMissingRectangles) {
  auto r = rect(0, 0, 1, 1);
  for (const char* method : {"intersection", "union", "intersects", "containsRect", "copyFrom",
                             "containsPoint", "offsetPoint"}) {
    EXPECT_THROW(r->call(method, {}), Error) << method;
  }
  // Comparing with a missing rectangle is a valid question with the answer false, unlike the calls
  // above, which throw.
  EXPECT_FALSE(r->call("equals", {}).toBool());
}

TEST(GeomColorTransform, ColorConcatAndApply) {
  ColorTransform ct(0.5, 1, 1, 1, 10, 0, 0, 0);
  EXPECT_EQ(ct.apply(0xFF804020), 0xFF4A4020u);  // 0x80 * 0.5 + 10
  ColorTransform second(1, 1, 1, 0.5, 100, 0, 0, 0);
  ct.concat(second);  // `second` first, then the original
  EXPECT_EQ(ct.apply(0xFF000000), ColorTransform(0.5, 1, 1, 1, 10).apply(second.apply(0xFF000000)));
  // Red runs 0 + 100 = 100, then 100 * 0.5 + 10 = 60, which is 0x3C. Alpha is 255 * 0.5 = 127.5,
  // rounded to 0x80.
  EXPECT_EQ(ct.apply(0xFF000000), 0x803C0000u);
  ct.setColor(0x123456);
  EXPECT_EQ(ct.color(), 0x123456);
  // The alpha multiplier of 0.5 from the concatenation survives setColor, hence 0x80 in the top
  // byte.
  EXPECT_EQ(ct.apply(0xFFFFFFFF), 0x80123456u);  // solid colour, alpha kept
  auto made = ColorTransform::staticClassInfo().construct(std::vector<Value>{0.25});
  auto c = std::dynamic_pointer_cast<ColorTransform>(made);
  EXPECT_EQ(c->redMultiplier, 0.25);
  EXPECT_EQ(c->greenMultiplier, 1);  // missing arguments keep their defaults
  EXPECT_EQ(c->alphaOffset, 0);
}

TEST(GeomTransform, ReadsCopiesAndWritesThrough) {
  auto parent = std::make_shared<Block>(10, 10);
  auto child = std::make_shared<Block>(10, 10);
  parent->addChild(child);
  parent->setX(100);
  child->setMatrix(Matrix(2, 0, 0, 3, 5.5, 7));
  auto t = child->get("transform").as<Transform>();
  ASSERT_TRUE(t);
  auto m = t->matrix();
  m->tx = 999;  // a copy
  EXPECT_EQ(child->x(), 5.5);
  // The parent's x of 100 is added to the child's own 5.5.
  EXPECT_EQ(t->concatenatedMatrix()->tx, 105.5);
  // The scaled block is 20 by 30 and spans x from 105.5 to 125.5. Widening to whole pixels gives
  // 105 to 126, so the width is 21, while y needs no rounding.
  EXPECT_TRUE(t->pixelBounds()->equals(Rectangle(105, 7, 21, 30))) << t->pixelBounds()->toString();

  t->set("matrix", std::make_shared<Matrix>(1, 0, 0, 1, 1, 2));
  EXPECT_EQ(child->x(), 1);
  EXPECT_EQ(child->scaleX(), 1);
  parent->setColorTransform(ColorTransform(0.5));
  t->setColorTransform(std::make_shared<ColorTransform>(1, 1, 1, 1, 20));
  EXPECT_EQ(child->colorTransform().redOffset, 20);
  auto all = t->concatenatedColorTransform();
  EXPECT_EQ(all->redMultiplier, 0.5);
  EXPECT_EQ(all->redOffset, 10);  // the child's offset goes through the parent's multiplier

  auto other = std::make_shared<Block>(1, 1);
  // Assigning a transform takes over the child's local matrix and colour, not the concatenated
  // ones: x becomes 1, without the parent's 100.
  other->set("transform", Value(t));
  EXPECT_EQ(other->x(), 1);
  EXPECT_EQ(other->colorTransform().redOffset, 20);
  // A transform cannot be cleared with null, nor constructed without arguments.
  EXPECT_THROW(other->set("transform", Value()), Error);
  EXPECT_THROW(Transform::staticClassInfo().construct({}), Error);
}

}  // namespace
}  // namespace brindle::display
