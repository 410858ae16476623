/*
 * Checks the geometry and colour classes against results worked out by hand: rectangles, 2D and 3D
 * matrices, vectors, colour transforms, and the transform object that reads and writes a display
 * object. Tables of cases cover the arithmetic, often by going there and back, such as a matrix
 * times its inverse or a decomposition put together again. Other tests reach the same classes by
 * name through get, set, call and construct, the way scripts do, where missing or wrong arguments
 * must throw. Floating point results are compared within small tolerances wherever rounding can
 * creep in.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Convert.h"
#include "platform/display/geom/ColorTransform.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"

#include "platform/display/geom/Matrix3D.h"
#include "platform/display/geom/Rectangle.h"
#include "platform/display/geom/Transform.h"
#include "platform/display/geom/Vector3D.h"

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
  // Gives the otherwise empty sprite a size, from which the transform test gets its pixel bounds.
  Bounds selfBounds() const override { return Bounds{0, 0, w_, h_}; }

 private:
  double w_, h_;
};

const ClassInfo& Block::staticClassInfo() {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid.
  static const ClassInfo info = ClassBuilder<Block>("test.Block").base<Sprite>().build();
  return info;
}

TEST(GeomRectangle, IntersectionUnionAndContainment) {
  struct Case {
    Rectangle a, b;
    Rectangle intersection, united;
    bool intersects, aContainsB;
  };
  // Right and bottom edges are exclusive, so rectangles that only touch do not intersect. In the
  // fifth row a spans -5 to 5 on both axes and b spans x -10 to 0, y 0 to 2: they share x -5 to 0,
  // y 0 to 2, and together span x -10 to 5, y -5 to 5. An empty rectangle intersects nothing, is
  // contained by nothing and does not widen a union, even when its position lies inside the other.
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
    // Intersection must not depend on which rectangle is asked.
    EXPECT_TRUE(c.b.intersection(c.a).equals(c.intersection));
    EXPECT_TRUE(c.a.united(c.b).equals(c.united)) << c.a.united(c.b).toString();
    EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    EXPECT_EQ(c.a.containsRect(c.b), c.aContainsB);
  }
}

TEST(GeomRectangle, EdgesAndCornersMoveOneSide) {
  auto r = rect(10, 20, 30, 40);
  // Setting an edge keeps the opposite one in place. Moving left from 10 to 0 widens 30 to 40, and
  // putting bottom at 100 with top at 20 makes the height 80.
  r->set("left", 0);
  r->set("bottom", 100);
  EXPECT_TRUE(r->equals(Rectangle(0, 20, 40, 80))) << r->toString();
  r->set("top", 30);
  r->set("right", 50);
  EXPECT_TRUE(r->equals(Rectangle(0, 30, 50, 70))) << r->toString();
  // Moves right and bottom together while the top left stays at (0, 30), so the size becomes 10 by
  // 10.
  r->set("bottomRight", std::make_shared<Point>(10, 40));
  EXPECT_TRUE(r->equals(Rectangle(0, 30, 10, 10))) << r->toString();
  r->set("topLeft", std::make_shared<Point>(5, 5));  // keeps the size
  r->set("size", std::make_shared<Point>(2, 3));
  EXPECT_TRUE(r->equals(Rectangle(5, 5, 2, 3))) << r->toString();
  // Inflating grows both sides: (5, 5, 2, 3) by (1, 2) becomes (4, 3, 4, 7), and the offset then
  // moves it to (14, -7).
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
  // Unlike the methods above, equals accepts a missing argument and answers false.
  EXPECT_FALSE(r->call("equals", {}).toBool());
}

TEST(GeomColorTransform, ColorConcatAndApply) {
  ColorTransform ct(0.5, 1, 1, 1, 10, 0, 0, 0);
  // Red is 128 * 0.5 + 10 = 74, or 0x4A; the other channels pass unchanged.
  EXPECT_EQ(ct.apply(0xFF804020), 0xFF4A4020u);  // 0x80 * 0.5 + 10
  ColorTransform second(1, 1, 1, 0.5, 100, 0, 0, 0);
  ct.concat(second);  // `second` first, then the original
  // ct now holds the combined transform, so the original is built again to apply the two one after
  // the other. For black, red goes 0 + 100, then 100 * 0.5 + 10 = 60, or 0x3C, and alpha 255 is
  // halved to 0x80.
  EXPECT_EQ(ct.apply(0xFF000000), ColorTransform(0.5, 1, 1, 1, 10).apply(second.apply(0xFF000000)));
  EXPECT_EQ(ct.apply(0xFF000000), 0x803C0000u);
  // Replaces the colour part only. The alpha multiplier of 0.5 left by concat survives, which is
  // why the next result has alpha 0x80.
  ct.setColor(0x123456);
  EXPECT_EQ(ct.color(), 0x123456);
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
  // Scale 2 by 3 with a fractional x, chosen so that the pixel bounds below have to round
  // outwards.
  child->setMatrix(Matrix(2, 0, 0, 3, 5.5, 7));
  auto t = child->get("transform").as<Transform>();
  ASSERT_TRUE(t);
  auto m = t->matrix();
  m->tx = 999;  // a copy
  EXPECT_EQ(child->x(), 5.5);
  EXPECT_EQ(t->concatenatedMatrix()->tx, 105.5);
  // In stage space the block spans x 105.5 to 125.5, which rounds out to 105 and 126, a width of
  // 21. Vertically 7 to 37 is already whole.
  EXPECT_TRUE(t->pixelBounds()->equals(Rectangle(105, 7, 21, 30))) << t->pixelBounds()->toString();

  // Assigning a matrix, unlike changing the one that was read, does reach the child, and it
  // replaces the scale as well as the position.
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
  // Hands over both the matrix and the colours of the child that t belongs to, so `other` takes
  // its position and its red offset.
  other->set("transform", Value(t));
  EXPECT_EQ(other->x(), 1);
  EXPECT_EQ(other->colorTransform().redOffset, 20);
  EXPECT_THROW(other->set("transform", Value()), Error);
  // A transform needs a display object to work on, so constructing one without arguments is
  // refused.
  EXPECT_THROW(Transform::staticClassInfo().construct({}), Error);
}

// w is left out of the comparison unless allFour is set, since for points and directions it
// carries no position. It matters for quaternions and axis angles. The message prints w in either
// case.
void expectNear(const Vector3D& got, const Vector3D& want, bool allFour = false) {
  EXPECT_TRUE(got.nearEquals(want, 1e-9, allFour))
      << got.toString() << " w=" << got.w << " is not " << want.toString() << " w=" << want.w;
}

void expectNear(const Matrix3D& got, const Matrix3D& want) {
  // Compares the raw numbers one by one, so a failure names the entry. Entries 12 to 14 hold the
  // translation.
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(got.raw[i], want.raw[i], 1e-9) << i << ": " << got.toString();
  }
}

TEST(GeomMatrix, ProductsInversesAndPoints) {
  struct Case {
    Matrix m;
    double x, y, tx, ty;  // a point and where m takes it
  };
  // A point maps to x' = a * x + c * y + tx and y' = b * x + d * y + ty. The last row gives 4 +
  // 0.25 * 8 - 5 = 1 and 0.5 * 4 + 8 + 5 = 15.
  const Case cases[] = {
      {Matrix(), 3, 4, 3, 4},
      {Matrix(2, 0, 0, 3, 10, 20), 1, 1, 12, 23},
      {Matrix(0, 1, -1, 0, 0, 0), 1, 0, 0, 1},  // a quarter turn
      {Matrix(1, 0.5, 0.25, 1, -5, 5), 4, 8, 1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.toString());
    auto p = c.m.transformPoint(std::make_shared<Point>(c.x, c.y));
    EXPECT_DOUBLE_EQ(p->x, c.tx);
    EXPECT_DOUBLE_EQ(p->y, c.ty);
    // invert works in place, so it gets a copy and the table's matrix stays usable for the product
    // below.
    Matrix inverse = c.m;
    inverse.invert();
    auto back = inverse.transformPoint(p);
    EXPECT_NEAR(back->x, c.x, 1e-12);
    EXPECT_NEAR(back->y, c.y, 1e-12);
    Matrix both = multiply(c.m, inverse);
    // Taking 1 from the diagonal entries lets the six numbers of the identity be compared with
    // zero in one loop.
    for (double v : {both.a - 1, both.b, both.c, both.d - 1, both.tx, both.ty})
      EXPECT_NEAR(v, 0, 1e-12);
  }
  // concat applies the argument after: scale, then move.
  Matrix m(2, 0, 0, 2, 0, 0);
  m.concat(Matrix(1, 0, 0, 1, 5, 0));
  // 1 * 2 + 5 = 7; in the opposite order it would be (1 + 5) * 2 = 12.
  EXPECT_EQ(m.transformPoint(std::make_shared<Point>(1, 1))->x, 7);
}

TEST(GeomVector3D, ProductsAnglesAndLengths) {
  struct Case {
    Vector3D a, b, cross;
    double dot, angle, distance;
  };
  const double pi = std::acos(-1.0);
  // For (1, 2, 3) and (4, 5, 6) the dot product is 4 + 10 + 18 = 32 and the squared lengths are 14
  // and 77, which gives the angle. In the parallel and opposite rows the cosine sits at 1 or -1,
  // where a rounding error past the limit would make acos return NaN.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, pi / 2, std::sqrt(2.0)},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0, pi / 2, std::sqrt(2.0)},
      {{1, 2, 3},
       {4, 5, 6},
       {-3, 6, -3},
       32,
       std::acos(32 / std::sqrt(14.0 * 77)),
       std::sqrt(27.0)},
      {{2, 0, 0}, {5, 0, 0}, {0, 0, 0}, 10, 0, 3},                   // parallel: no rounding past 1
      {{1, 1, 0}, {-3, -3, 0}, {0, 0, 0}, -6, pi, std::sqrt(32.0)},  // opposite
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.toString() + " " + c.b.toString());
    expectNear(c.a.crossProduct(c.b), c.cross);
    EXPECT_EQ(c.a.crossProduct(c.b).w, 1);
    EXPECT_DOUBLE_EQ(c.a.dotProduct(c.b), c.dot);
    EXPECT_NEAR(Vector3D::angleBetween(c.a, c.b), c.angle, 1e-12);
    EXPECT_DOUBLE_EQ(Vector3D::distance(c.a, c.b), c.distance);
  }
  Vector3D v(3, 0, 4, 2);
  EXPECT_EQ(v.length(), 5);
  EXPECT_EQ(v.lengthSquared(), 25);
  // normalize returns the length from before the change. The w of 2 plays no part in it, as sqrt(9
  // + 16) = 5.
  EXPECT_EQ(v.normalize(), 5);
  expectNear(v, Vector3D(0.6, 0, 0.8));
  Vector3D zero;
  // A zero vector has no direction, so it is left as it was and not divided by its length.
  EXPECT_EQ(zero.normalize(), 0);
  EXPECT_TRUE(zero.equals(Vector3D()));
  Vector3D p(2, 4, 6, 2);
  // Divides x, y and z by w but does not reset w, which the four component comparison below
  // depends on.
  p.project();
  EXPECT_TRUE(p.equals(Vector3D(1, 2, 3)));
  EXPECT_FALSE(p.equals(Vector3D(1, 2, 3, 0), true));  // w still 2
  EXPECT_TRUE(p.nearEquals(Vector3D(1.05, 2, 2.95), 0.1));
}

TEST(GeomVector3D, ScriptView) {
  const ClassInfo& cls = Vector3D::staticClassInfo();
  auto x = cls.getStatic("X_AXIS").as<Vector3D>();
  x->x = 5;  // each read gives a fresh axis
  EXPECT_EQ(cls.getStatic("X_AXIS").as<Vector3D>()->x, 1);
  // Arguments that are not passed take their defaults, so z is 0.
  auto v = std::dynamic_pointer_cast<Vector3D>(cls.construct(std::vector<Value>{1, 2}));
  EXPECT_EQ(v->toString(), "Vector3D(1, 2, 0)");
  v->call("incrementBy", std::vector<Value>{cls.getStatic("Z_AXIS")});
  v->call("scaleBy", std::vector<Value>{2});
  EXPECT_EQ(v->toString(), "Vector3D(2, 4, 2)");
  // The vector is its own argument here, which must simply double it.
  EXPECT_EQ(v->call("add", std::vector<Value>{v}).as<Vector3D>()->toString(), "Vector3D(4, 8, 4)");
  EXPECT_THROW(v->call("crossProduct", {}), Error);
  EXPECT_THROW(cls.callStatic("angleBetween", std::vector<Value>{v}), Error);
  // An argument of another class is refused just like a missing one.
  EXPECT_THROW(v->call("add", std::vector<Value>{std::make_shared<Point>()}), Error);
}

TEST(GeomMatrix3D, AppendPrependAndRotation) {
  const Vector3D X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
  struct Case {
    const char* what;
    Matrix3D m;
    Vector3D in, out;
  };
  // Starts from the identity and lets the lambda change it in place, so that a row of the table
  // can hold a finished matrix.
  auto make = [](auto build) {
    Matrix3D m;
    build(m);
    return m;
  };
  // Passed by address as the optional centre of the turn. (11, 0, 0) lies 1 to its right and so
  // ends 1 along y from it, at (10, 1, 0).
  Vector3D pivot(10, 0, 0);
  const Case cases[] = {
      {"z quarter turn", make([&](Matrix3D& m) { m.appendRotation(90, Z); }), {1, 0, 0}, {0, 1, 0}},
      {"x quarter turn", make([&](Matrix3D& m) { m.appendRotation(90, X); }), {0, 1, 0}, {0, 0, 1}},
      {"y quarter turn", make([&](Matrix3D& m) { m.appendRotation(90, Y); }), {0, 0, 1}, {1, 0, 0}},
      {"unnormalized axis",
       make([&](Matrix3D& m) { m.appendRotation(180, Vector3D(0, 0, 7)); }),
       {1, 2, 3},
       {-1, -2, 3}},
      {"about a pivot",
       make([&](Matrix3D& m) { m.appendRotation(90, Z, &pivot); }),
       {11, 0, 0},
       {10, 1, 0}},
      {"scale then move",
       make([](Matrix3D& m) {
         m.appendScale(2, 3, 4);
         m.appendTranslation(1, 1, 1);
       }),
       {1, 1, 1},
       {3, 4, 5}},
      {"prepend goes first",
       make([](Matrix3D& m) {
         // The prepended scale acts on the point first although it is called second, giving the
         // same result as the row above: (2, 3, 4) plus 1 each.
         m.appendTranslation(1, 1, 1);
         m.prependScale(2, 3, 4);
       }),
       {1, 1, 1},
       {3, 4, 5}},
      {"move then scale",
       make([](Matrix3D& m) {
         // Here the scale also multiplies the move: (1 + 1) times 2, 3 and 4 is (4, 6, 8).
         m.appendTranslation(1, 1, 1);
         m.appendScale(2, 3, 4);
       }),
       {1, 1, 1},
       {4, 6, 8}},
      {"prepend rotation",
       make([&](Matrix3D& m) {
         // The turn takes (1, 0, 0) to (0, 1, 0), then the move adds 5 to x.
         m.appendTranslation(5, 0, 0);
         m.prependRotation(90, Z);
       }),
       {1, 0, 0},
       {5, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectNear(c.m.transformVector(c.in), c.out);
    Matrix3D inverse = c.m;
    ASSERT_TRUE(inverse.invert());
    expectNear(inverse.transformVector(c.out), c.in);
    expectNear(Matrix3D::multiply(c.m, inverse), Matrix3D());
    expectNear(Matrix3D::multiply(inverse, c.m), Matrix3D());
  }
  // append(b) is b * this; prepend(b) is this * b.
  Matrix3D a = cases[0].m, b = cases[5].m;
  Matrix3D appended = a, prepended = a;
  appended.append(b);
  prepended.prepend(b);
  expectNear(appended, Matrix3D::multiply(b, a));
  expectNear(prepended, Matrix3D::multiply(a, b));
  // A zero axis gives no direction to turn about.
  EXPECT_THROW(Matrix3D().appendRotation(10, Vector3D()), Error);
}

TEST(GeomMatrix3D, DeterminantInverseTranspose) {
  struct Case {
    std::array<double, 16> raw;
    double determinant;
  };
  // Each group of four numbers is one column. The second row is a scale with a translation, so its
  // determinant is just 2 * 3 * 4 = 24. The mirror swaps x and y, which makes the sign negative.
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
      {{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}, 24},
      {{1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2}, 72},
      {{1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5}, 0},   // two columns in proportion
      {{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, -1},  // a mirror
  };
  for (const Case& c : cases) {
    Matrix3D m(c.raw);
    SCOPED_TRACE(m.toString());
    EXPECT_NEAR(m.determinant(), c.determinant, 1e-9);
    Matrix3D t = m;
    t.transpose();
    EXPECT_NEAR(t.determinant(), c.determinant, 1e-9);
    EXPECT_EQ(t.at(1, 0), m.at(0, 1));
    Matrix3D inverse = m;
    // invert reports whether an inverse exists. Comparing with exactly 0 is fine here because the
    // value is a literal from the table.
    EXPECT_EQ(inverse.invert(), c.determinant != 0);
    if (c.determinant == 0) {
      expectNear(inverse, m);  // left as it was
    } else {
      expectNear(Matrix3D::multiply(m, inverse), Matrix3D());
      EXPECT_NEAR(inverse.determinant(), 1 / c.determinant, 1e-9);
    }
  }
}

TEST(GeomMatrix3D, DecomposeAndRecomposeEveryStyle) {
  const double pi = std::acos(-1.0);
  struct Case {
    Vector3D translation, euler, scale;
  };
  // Angles are in radians. Several triples can describe one rotation, so the rows keep the y angle
  // below a quarter turn, and the decomposed angles can be compared with the ones put in. In the
  // mirrored row the negative scale is on x, where decompose is expected to return it.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},        {{1, 2, 3}, {0.3, -0.2, 0.1}, {2, 3, 4}},
      {{-5, 0, 9}, {0, 0, pi / 2}, {1, 1, 1}},  {{0, 0, 0}, {1.0, 0.5, -2.5}, {0.5, 0.5, 0.5}},
      {{7, 7, 7}, {0.2, 0.4, 0.6}, {-1, 2, 2}},  // mirrored
  };
  using O = Matrix3D::Orientation;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.euler.toString());
    Matrix3D built;
    ASSERT_TRUE(built.recompose({c.translation, c.euler, c.scale}, O::EulerAngles));
    // Euler angles mean: scale, turn about x, then y, then z, then move.
    Matrix3D manual;
    manual.appendScale(c.scale.x, c.scale.y, c.scale.z);
    // appendRotation takes degrees, hence the conversion from the table's radians.
    manual.appendRotation(c.euler.x * 180 / pi, Vector3D(1, 0, 0));
    manual.appendRotation(c.euler.y * 180 / pi, Vector3D(0, 1, 0));
    manual.appendRotation(c.euler.z * 180 / pi, Vector3D(0, 0, 1));
    manual.appendTranslation(c.translation.x, c.translation.y, c.translation.z);
    expectNear(built, manual);
    auto parts = built.decompose(O::EulerAngles);
    expectNear(parts[0], c.translation);
    expectNear(parts[1], c.euler);
    expectNear(parts[2], c.scale);
    // The rotation part differs from style to style, so the rebuilt matrix is compared instead of
    // the parts.
    for (O style : {O::AxisAngle, O::EulerAngles, O::Quaternion}) {
      Matrix3D again;
      ASSERT_TRUE(again.recompose(built.decompose(style), style));
      expectNear(again, built);
    }
  }
  auto q = Matrix3D().decompose(O::Quaternion)[1];
  // The second part is the rotation. As a quaternion, no turn is (0, 0, 0, 1), and only the
  // comparison that includes w can tell it from a zero vector.
  expectNear(q, Vector3D(0, 0, 0, 1), true);
  Matrix3D turned;
  turned.appendRotation(90, Vector3D(0, 0, 1));
  // In this style x, y and z hold the axis and w the angle in radians.
  expectNear(turned.decompose(O::AxisAngle)[1], Vector3D(0, 0, 1, pi / 2), true);
  Matrix3D m;
  // A scale of zero on one axis is refused, and so is a list without its third part.
  EXPECT_FALSE(m.recompose({Vector3D(), Vector3D(), Vector3D(1, 0, 1)}));
  EXPECT_FALSE(m.recompose({Vector3D(), Vector3D()}));
  // A style can be given by number or by name; an unknown name throws.
  EXPECT_EQ(Matrix3D::orientationOf(Value(2)), O::Quaternion);
  EXPECT_EQ(Matrix3D::orientationOf(Value("axisAngle")), O::AxisAngle);
  EXPECT_THROW(Matrix3D::orientationOf(Value("sideways")), Error);
}

TEST(GeomMatrix3D, InterpolateFollowsTheShorterArc) {
  Matrix3D from, to;
  // A move by nothing leaves the identity, so the halfway point is easy to state.
  from.appendTranslation(0, 0, 0);
  to.appendRotation(90, Vector3D(0, 0, 1));
  to.appendScale(3, 3, 3);
  to.appendTranslation(10, 20, 30);
  // The parts are blended separately: 45 of 90 degrees, scale 2 between 1 and 3, and half of the
  // translation. Averaging the sixteen numbers would not give a clean turn.
  Matrix3D half = Matrix3D::interpolate(from, to, 0.5);
  Matrix3D want;
  want.appendRotation(45, Vector3D(0, 0, 1));
  want.appendScale(2, 2, 2);
  want.appendTranslation(5, 10, 15);
  expectNear(half, want);
  expectNear(Matrix3D::interpolate(from, to, 0), from);
  expectNear(Matrix3D::interpolate(from, to, 1), to);
}

TEST(GeomMatrix3D, ScriptView) {
  const ClassInfo& cls = Matrix3D::staticClassInfo();
  std::vector<Value> raw;
  for (int i = 1; i <= 16; ++i) raw.push_back(i);
  auto m = std::dynamic_pointer_cast<Matrix3D>(
      cls.construct(std::vector<Value>{std::make_shared<Array>(raw)}));
  // Row 0, column 3 is raw entry 12, and the numbers start at 1, so it holds 13.
  EXPECT_EQ(m->at(0, 3), 13);
  auto copy = m->get("rawData").array();
  copy->set(0, 99);  // a copy
  EXPECT_EQ(m->raw[0], 1);
  EXPECT_THROW(cls.construct(std::vector<Value>{Array::make({1, 2, 3})}), Error);
  EXPECT_THROW(m->set("rawData", Array::make({1})), Error);
  // Clears the numbers 1 to 16, so that from here on the matrix is a plain move by (4, 5, 6).
  m->call("identity", {});
  m->set("position", std::make_shared<Vector3D>(4, 5, 6));
  auto out = m->call("transformVectors",
                     std::vector<Value>{Array::make({1, 1, 1, 2, 2, 2, 9}), Array::make()})
                 .array();
  ASSERT_EQ(out->size(), 6u);  // the incomplete triple is left out
  // The second triple starts at index 3, and its x is 2 + 4 = 6.
  EXPECT_EQ(out->at(3).toFloat(), 6);
  // Writing sixteen numbers from index 2 grows the array of two to 18. The x translation, raw
  // entry 12, lands at 14.
  auto dest = m->call("copyRawDataTo", std::vector<Value>{Array::make({0, 0}), 2, false}).array();
  EXPECT_EQ(dest->size(), 18u);
  EXPECT_EQ(dest->at(2 + 12).toFloat(), 4);
  EXPECT_THROW(m->call("copyRawDataTo", std::vector<Value>{Array::make(), 5}), Error);
  EXPECT_THROW(m->call("copyRawDataFrom", std::vector<Value>{Array::make({1, 2}), 0}), Error);
  // Rows are numbered from 0 to 3, so 4 is out of range.
  EXPECT_THROW(m->call("copyRowTo", std::vector<Value>{4, std::make_shared<Vector3D>()}), Error);
  auto row = std::make_shared<Vector3D>();
  m->call("copyRowTo", std::vector<Value>{0, row});
  // A row runs across the columns, so its w is the x translation.
  EXPECT_TRUE(row->equals(Vector3D(1, 0, 0, 4), true));
  auto parts = m->call("decompose", std::vector<Value>{"quaternion"}).array();
  ASSERT_EQ(parts->size(), 3u);
  // Passes the style as a number where decompose took its name; 2 stands for the same quaternion
  // style.
  EXPECT_TRUE(m->call("recompose", std::vector<Value>{parts, 2}).toBool());
  EXPECT_THROW(m->call("appendRotation", std::vector<Value>{90}), Error);
  // Halfway between a matrix and itself has to be that matrix, so the translation stays at 4.
  auto half = cls.callStatic("interpolate", std::vector<Value>{m, m, 0.5}).as<Matrix3D>();
  ASSERT_TRUE(half);
  EXPECT_EQ(half->raw[12], 4);
}

}  // namespace
}  // namespace brindle::display
