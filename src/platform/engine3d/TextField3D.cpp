/*
 * Lays out a string in a box and turns it into a mesh of textured quads. Each setter that affects
 * the layout checks its value, stores it and calls rebuild(), which decodes the text, breaks it
 * into lines, measures and aligns them, and replaces the whole geometry. The colour lives in the
 * material alone, so changing it needs no new layout. Font, size and letter spacing together
 * decide how far each character advances, and both the line breaking and the placing use that same
 * measure.
 */
#include "platform/engine3d/TextField3D.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Utf8Codec.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& TextField3D::staticClassInfo() {
  using T = TextField3D;
  static const ClassInfo info = ClassBuilder<T>("brindle.engine3d.TextField")
      .base<Mesh>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<T>(argOr(a, 0, 0.0), argOr(a, 1, 0.0), argOr<std::string>(a, 2, ""),
                                   arg<BitmapFontPtr>(a, 3), argOr(a, 4, 0.0), argOr<int64_t>(a, 5, 0xFFFFFF),
                                   argOr<std::string>(a, 6, "left"), argOr<std::string>(a, 7, "top"));
      })
      .property("text", &T::text, &T::setText)
      .property("font", [](T& t) { return t.font(); }, &T::setFont)
      .property("size", &T::size, &T::setSize)
      .property("textColor", &T::textColor, &T::setTextColor)
      .property("hAlign", &T::hAlign, &T::setHAlign)
      .property("vAlign", &T::vAlign, &T::setVAlign)
      .property("width", &T::width, &T::setWidth)
      .property("height", &T::height, &T::setHeight)
      .property("letterSpacing", &T::letterSpacing, &T::setLetterSpacing)
      .property("textWidth", &T::textWidth)
      .property("textHeight", &T::textHeight)
      .build();
  return info;
}

TextField3D::TextField3D(double width, double height, const std::string& text, const BitmapFontPtr& font,
                         double size, int64_t color, const std::string& hAlign, const std::string& vAlign)
    : text_(text), size_(0), width_(0), height_(0), hAlign_("left"), vAlign_("top") {
  // The font comes first because the material takes its texture, and the material must exist
  // before setTextColor() writes to it.
  font_ = font ? font : std::make_shared<BitmapFont>();
  material_ = std::make_shared<TextureMaterial>(font_->texture(), true, false, true);
  material_->bothSides = true;
  material_->alphaThreshold = 0.05;
  material_->setBlendMode("alpha");
  setMaterial(material_);
  setTextColor(color);
  mouseEnabled = false;
  // size_ is still 0 here, so rebuild() returns at once for the width and the height; setSize()
  // brings the first real layout.
  setWidth(width);
  setHeight(height);
  // A size of 0 or less, or NaN, falls back to the font's own size, which setSize() itself would
  // refuse.
  setSize(size > 0 ? size : font_->size());
  setHAlign(hAlign);
  setVAlign(vAlign);
  rebuild();
}

void TextField3D::setText(const std::string& t) {
  text_ = t;
  rebuild();
}

void TextField3D::setFont(const BitmapFontPtr& f) {
  if (!f) throw Error("font: a BitmapFont expected, got null");
  font_ = f;
  // The glyphs' texture coordinates refer to the font's own texture, so the texture and the quads
  // have to change together.
  material_->setTexture(f->texture());
  rebuild();
}

void TextField3D::setSize(double s) {
  // Negated so that NaN is refused along with 0 and negative sizes.
  if (!(s > 0) || !std::isfinite(s)) throw Error("size: a positive size expected");
  size_ = s;
  rebuild();
}

uint32_t TextField3D::textColor() const { return material_->color(); }
void TextField3D::setTextColor(int64_t c) { material_->setColor(c); }

void TextField3D::setHAlign(const std::string& a) {
  if (a != "left" && a != "center" && a != "right") throw Error("hAlign: \"left\", \"center\" or \"right\" expected");
  hAlign_ = a;
  rebuild();
}

void TextField3D::setVAlign(const std::string& a) {
  if (a != "top" && a != "center" && a != "bottom") throw Error("vAlign: \"top\", \"center\" or \"bottom\" expected");
  vAlign_ = a;
  rebuild();
}

void TextField3D::setWidth(double w) {
  // 0 is allowed and means no set width: lines then break only at "\n" and the box takes the width
  // of the text.
  if (!std::isfinite(w) || w < 0) throw Error("width: a finite size from 0 expected");
  width_ = w;
  rebuild();
}

void TextField3D::setHeight(double h) {
  if (!std::isfinite(h) || h < 0) throw Error("height: a finite size from 0 expected");
  height_ = h;
  rebuild();
}

void TextField3D::setLetterSpacing(double s) {
  if (!std::isfinite(s)) throw Error("letterSpacing: a finite number expected");
  letterSpacing_ = s;
  rebuild();
}

void TextField3D::rebuild() {
  // Lets the constructor call the setters before the size is known.
  if (!font_ || size_ <= 0) return;
  // Font units to text units: a font of size 32 shown at 16 gives 0.5, so an advance of 20 becomes
  // 10.
  double scale = size_ / font_->size();
  double lineHeight = font_->lineHeight() * scale;
  // Characters, then lines: a word that passes the width starts a new line.
  std::vector<uint32_t> codes;
  // decode() moves i past the character it reads, hence the loop without a step.
  for (size_t i = 0; i < text_.size();) {
    uint32_t cp = 0;
    Utf8Codec::decode(text_, i, cp);
    codes.push_back(cp);
  }
  std::vector<std::vector<uint32_t>> lines(1);
  double lineWidth = 0;
  // The spacing follows every character, the last one included: three advances of 10 with a
  // spacing of 2 make 36.
  auto advance = [&](uint32_t c) { return font_->glyph(c).advance * scale + letterSpacing_; };
  for (size_t i = 0; i < codes.size(); ++i) {
    uint32_t c = codes[i];
    if (c == '\n') {
      lines.emplace_back();
      lineWidth = 0;
      continue;
    }
    // True at the first letter of a word. A word right after "\n" needs no check, as its line is
    // still empty.
    if (width_ > 0 && c != ' ' && (i == 0 || codes[i - 1] == ' ')) {
      double word = 0;
      for (size_t j = i; j < codes.size() && codes[j] != ' ' && codes[j] != '\n'; ++j) word += advance(codes[j]);
      // With a width of 100, a line at 60 and a word of 50, 110 is too much and the word moves
      // down. On an empty line the word stays even if it is wider than the box, since a break
      // would not help. The spaces before the break are removed so that they don't shift centred
      // or right-aligned lines.
      if (lineWidth > 0 && lineWidth + word > width_) {
        while (!lines.back().empty() && lines.back().back() == ' ') lines.back().pop_back();
        lines.emplace_back();
        lineWidth = 0;
      }
    }
    // Drops spaces that open a line after "\n"; those at the very start of the text are kept.
    if (lineWidth == 0 && c == ' ' && lines.size() > 1) continue;
    lines.back().push_back(c);
    lineWidth += advance(c);
  }
  textWidth_ = 0;
  std::vector<double> widths;
  for (const auto& line : lines) {
    // Measured again, because spaces may have been taken off the line's end since lineWidth was
    // added up.
    double w = 0;
    for (uint32_t c : line) w += advance(c);
    widths.push_back(w);
    textWidth_ = std::max(textWidth_, w);
  }
  textHeight_ = lineHeight * static_cast<double>(lines.size());
  double boxW = width_ > 0 ? width_ : textWidth_, boxH = height_ > 0 ? height_ : textHeight_;
  // For a box of 100 and text of 40, "center" gives 30 and "bottom" 60. Text taller than its box
  // gives a negative top and sticks out above it.
  double top = vAlign_ == "top" ? 0 : vAlign_ == "center" ? (boxH - textHeight_) / 2 : boxH - textHeight_;
  std::vector<float> pos, nor, uv;
  std::vector<uint32_t> idx;
  for (size_t l = 0; l < lines.size(); ++l) {
    // Each line is shifted on its own: in a box of 80, a centred line of 40 starts at 20.
    double x = hAlign_ == "left" ? 0 : hAlign_ == "center" ? (boxW - widths[l]) / 2 : boxW - widths[l];
    // The y axis points up, so lines go down into negative y: with top 30 and a line height of 20,
    // the second line starts at -50.
    double y = -(top + lineHeight * static_cast<double>(l));
    for (uint32_t c : lines[l]) {
      const auto& g = font_->glyph(c);
      // A space gets no quad but still moves x on, so there can be fewer quads than characters.
      if (c != ' ') {
        double x0 = x + g.xOffset * scale, x1 = x0 + g.width * scale;
        double y0 = y, y1 = y - g.height * scale;
        // Index of this quad's first corner, read before the corners are added: after two quads
        // pos holds 24 floats and base is 8. The corners run top left, top right, bottom right,
        // bottom left.
        auto base = static_cast<uint32_t>(pos.size() / 3);
        pos.insert(pos.end(), {static_cast<float>(x0), static_cast<float>(y0), 0, static_cast<float>(x1),
                               static_cast<float>(y0), 0, static_cast<float>(x1), static_cast<float>(y1), 0,
                               static_cast<float>(x0), static_cast<float>(y1), 0});
        // One normal per corner keeps nor as long as pos, which setData() requires to take the
        // normals as given.
        for (int k = 0; k < 4; ++k) nor.insert(nor.end(), {0, 0, -1});
        uv.insert(uv.end(), {static_cast<float>(g.u0), static_cast<float>(g.v0), static_cast<float>(g.u1),
                             static_cast<float>(g.v0), static_cast<float>(g.u1), static_cast<float>(g.v1),
                             static_cast<float>(g.u0), static_cast<float>(g.v1)});
        // Clockwise as seen from -z.
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      }
      x += advance(c);
    }
  }
  // A fresh geometry each time: a reference to the earlier one no longer follows the text.
  auto geometry = std::make_shared<Geometry>();
  auto sub = std::make_shared<SubGeometry>();
  sub->setData(std::move(pos), std::move(nor), std::move(uv), std::move(idx));
  geometry->addSubGeometry(sub);
  setGeometry(geometry);
}

}  // namespace brindle::engine3d
