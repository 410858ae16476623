/*
 * Holds six bitmaps as the faces of a cube texture and offers each to scripts as a named property.
 * The constructor and the property setters both store faces through setFace, which requires them
 * to be square and of one size and marks the content as changed. The face order is shared by
 * kFaceNames, the constructor and the property indices, so these must change together.
 */
#include "platform/engine3d/BitmapCubeTexture.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

namespace {

constexpr const char* kFaceNames[6] = {"positiveX", "negativeX", "positiveY",
                                       "negativeY", "positiveZ", "negativeZ"};

// The index is a template argument, so one template serves all six properties with lambdas that
// capture nothing.
template <int I>
auto face() {
  return [](BitmapCubeTexture& t) { return t.faces()[I]; };
}
template <int I>
auto faceSetter() {
  return [](BitmapCubeTexture& t, const Value& v) { t.setFace(I, Conv<display::BitmapDataPtr>::from(v)); };
}

}  // namespace

const ClassInfo& BitmapCubeTexture::staticClassInfo() {
  using B = display::BitmapDataPtr;
  static const ClassInfo info = ClassBuilder<BitmapCubeTexture>("brindle.engine3d.BitmapCubeTexture")
      .base<TextureBase>()
      .constructor<B, B, B, B, B, B>()
      .property("positiveX", face<0>(), faceSetter<0>())
      .property("negativeX", face<1>(), faceSetter<1>())
      .property("positiveY", face<2>(), faceSetter<2>())
      .property("negativeY", face<3>(), faceSetter<3>())
      .property("positiveZ", face<4>(), faceSetter<4>())
      .property("negativeZ", face<5>(), faceSetter<5>())
      .property("size", [](BitmapCubeTexture& t) { return t.width(); })
      .build();
  return info;
}

BitmapCubeTexture::BitmapCubeTexture(const display::BitmapDataPtr& posX, const display::BitmapDataPtr& negX,
                                     const display::BitmapDataPtr& posY, const display::BitmapDataPtr& negY,
                                     const display::BitmapDataPtr& posZ, const display::BitmapDataPtr& negZ) {
  const display::BitmapDataPtr given[6] = {posX, negX, posY, negY, posZ, negZ};
  // All six are checked before the first one's width is read, and that width must be in size_
  // before setFace compares against it.
  for (int i = 0; i < 6; ++i) {
    if (!given[i]) throw Error(std::string("BitmapCubeTexture: the ") + kFaceNames[i] + " face is null");
    given[i]->check();
  }
  size_ = given[0]->width();
  for (int i = 0; i < 6; ++i) setFace(i, given[i]);
}

// size_ is fixed at construction, so a face can be replaced only by one of the same size. The
// checks come first, so a rejected bitmap leaves the old face in place.
void BitmapCubeTexture::setFace(int index, const display::BitmapDataPtr& b) {
  if (!b) throw Error(std::string("BitmapCubeTexture: the ") + kFaceNames[index] + " face is null");
  b->check();
  if (b->width() != b->height()) {
    throw Error(std::string("BitmapCubeTexture: the ") + kFaceNames[index] + " face is not square");
  }
  if (b->width() != size_) {
    throw Error(std::string("BitmapCubeTexture: the ") + kFaceNames[index] +
                " face is not the size of the others");
  }
  faces_[index] = b;
  invalidateContent();
}

uint32_t BitmapCubeTexture::averageColor() const {
  double r = 0, g = 0, b = 0, n = 0;
  for (const auto& f : faces_) {
    if (!f || f->disposed()) continue;
    // A sparse grid is enough for an average.
    int step = std::max(1, f->width() / 16);
    for (int y = 0; y < f->height(); y += step) {
      for (int x = 0; x < f->width(); x += step) {
        uint32_t c = f->getPixel(x, y);
        r += (c >> 16) & 0xFF, g += (c >> 8) & 0xFF, b += c & 0xFF, n += 1;
      }
    }
  }
  if (n == 0) return 0;
  // Adding 0.5 before the cast rounds to nearest: a mean of 127.6 gives 128.
  auto ch = [&](double v) { return static_cast<uint32_t>(v / n + 0.5) & 0xFF; };
  return ch(r) << 16 | ch(g) << 8 | ch(b);
}

}  // namespace brindle::engine3d
