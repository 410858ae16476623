/*
 * Holds text formatting in two forms: a TextFormat, where a property may be unset, and Values,
 * where each has a value. applyTo writes the set properties over a Values, and keepCommon goes the
 * other way, unsetting what differs. characterPart and paragraphPart split a format in two, so
 * that each half can be applied to its own range. The property lists in these methods are written
 * out by hand and must stay in step when a property is added.
 */
#include "platform/display/text/TextFormat.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {

bool isAlign(const std::string& a) {
  return a == "left" || a == "right" || a == "center" || a == "justify" || a == "start" ||
         a == "end";
}

// Copies a set property as it is. The overloads below are not templates, so for lengths and tab
// stops the compiler prefers them to this one, and applyTo can call put for every property alike.
template <class T>
void put(const std::optional<T>& from, T& to) {
  if (from) to = *from;
}

// Lengths a script sets: one that is not a number leaves the property as it was, and the rest
// stay in a range that layout and drawing can take.
constexpr double kLimit = 1e6;

void put(const std::optional<double>& from, double& to) {
  if (from && std::isfinite(*from)) to = std::clamp(*from, -kLimit, kLimit);
}

// An unset list leaves the old stops, while an empty one removes them. Stops that are not finite
// are dropped and negative ones move to 0, so {-5, NaN, 40} becomes {0, 40}; the order is kept,
// not sorted.
void put(const std::optional<std::vector<double>>& from, std::vector<double>& to) {
  if (!from) return;
  to.clear();
  for (double t : *from) {
    if (std::isfinite(t)) to.push_back(std::clamp(t, 0.0, kLimit));
  }
}

// Only ever unsets: a property that is already unset stays so, even if the other value would match
// an earlier one.
template <class T>
void keepIfSame(std::optional<T>& mine, const T& other) {
  if (mine && !(*mine == other)) mine.reset();
}

}  // namespace

const ClassInfo& TextFormat::staticClassInfo() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const ClassInfo info = ClassBuilder<TextFormat>("brindle.text.TextFormat")
                                    .constructor([](Args a) -> ObjectPtr {
                                      auto f = std::make_shared<TextFormat>();
                                      f->font = arg<std::optional<std::string>>(a, 0);
                                      f->size = arg<std::optional<double>>(a, 1);
                                      f->color = arg<std::optional<int64_t>>(a, 2);
                                      f->bold = arg<std::optional<bool>>(a, 3);
                                      f->italic = arg<std::optional<bool>>(a, 4);
                                      f->underline = arg<std::optional<bool>>(a, 5);
                                      f->url = arg<std::optional<std::string>>(a, 6);
                                      f->target = arg<std::optional<std::string>>(a, 7);
                                      // The alignment goes through the setter, so constructing a
                                      // format with an unknown one throws. The other arguments are
                                      // stored unchecked, and lengths are only bounded later, when
                                      // applyTo writes them.
                                      f->setAlign(arg<std::optional<std::string>>(a, 8));
                                      f->leftMargin = arg<std::optional<double>>(a, 9);
                                      f->rightMargin = arg<std::optional<double>>(a, 10);
                                      f->indent = arg<std::optional<double>>(a, 11);
                                      f->leading = arg<std::optional<double>>(a, 12);
                                      return f;
                                    })
                                    .field("font", &TextFormat::font)
                                    .field("size", &TextFormat::size)
                                    .field("color", &TextFormat::color)
                                    .field("bold", &TextFormat::bold)
                                    .field("italic", &TextFormat::italic)
                                    .field("underline", &TextFormat::underline)
                                    .field("url", &TextFormat::url)
                                    .field("target", &TextFormat::target)
                                    .property("align", &TextFormat::align, &TextFormat::setAlign)
                                    .field("leftMargin", &TextFormat::leftMargin)
                                    .field("rightMargin", &TextFormat::rightMargin)
                                    .field("indent", &TextFormat::indent)
                                    .field("blockIndent", &TextFormat::blockIndent)
                                    .field("leading", &TextFormat::leading)
                                    .field("letterSpacing", &TextFormat::letterSpacing)
                                    .field("kerning", &TextFormat::kerning)
                                    .field("bullet", &TextFormat::bullet)
                                    .field("tabStops", &TextFormat::tabStops)
                                    .method("clone", &TextFormat::clone)
                                    .build();
  return info;
}

// Compares exactly, without tolerance for the lengths. It must cover the same properties as
// paragraphPart, or paragraphs that differ would be taken as alike.
bool TextFormat::Values::sameParagraph(const Values& o) const {
  return align == o.align && leftMargin == o.leftMargin && rightMargin == o.rightMargin &&
         indent == o.indent && blockIndent == o.blockIndent && leading == o.leading &&
         bullet == o.bullet && tabStops == o.tabStops;
}

// Every optional ends up set, even where the value is empty: a url of "" becomes a set, empty url,
// and applying the format will clear an existing link. The alignment is copied without the check
// that setAlign makes.
TextFormat::TextFormat(const Values& v)
    : font(v.font),
      size(v.size),
      color(v.color),
      bold(v.bold),
      italic(v.italic),
      underline(v.underline),
      url(v.url),
      target(v.target),
      leftMargin(v.leftMargin),
      rightMargin(v.rightMargin),
      indent(v.indent),
      blockIndent(v.blockIndent),
      leading(v.leading),
      letterSpacing(v.letterSpacing),
      kerning(v.kerning),
      bullet(v.bullet),
      tabStops(v.tabStops),
      align_(v.align) {}

void TextFormat::setAlign(std::optional<std::string> value) {
  // The check comes before the assignment, so a refused value leaves the old alignment in place.
  // Null passes and unsets it; the match is case-sensitive, so "Left" throws.
  if (value && !isAlign(*value)) throw Error("Parameter align must be one of the accepted values.");
  align_ = std::move(value);
}

// Unset properties leave `v` untouched, so several formats can be applied in turn and the later
// ones win where they overlap.
void TextFormat::applyTo(Values& v) const {
  put(font, v.font);
  put(size, v.size);
  put(color, v.color);
  put(bold, v.bold);
  put(italic, v.italic);
  put(underline, v.underline);
  put(url, v.url);
  put(target, v.target);
  put(align_, v.align);
  put(leftMargin, v.leftMargin);
  put(rightMargin, v.rightMargin);
  put(indent, v.indent);
  put(blockIndent, v.blockIndent);
  put(leading, v.leading);
  put(letterSpacing, v.letterSpacing);
  put(kerning, v.kerning);
  put(bullet, v.bullet);
  put(tabStops, v.tabStops);
}

// To find what a range shares, start from a format built from one character's Values and call this
// for the others. With sizes 12, 12 and 14, size survives the second character and is unset by the
// third; a later 12 does not bring it back.
void TextFormat::keepCommon(const Values& v) {
  keepIfSame(font, v.font);
  keepIfSame(size, v.size);
  keepIfSame(color, v.color);
  keepIfSame(bold, v.bold);
  keepIfSame(italic, v.italic);
  keepIfSame(underline, v.underline);
  keepIfSame(url, v.url);
  keepIfSame(target, v.target);
  keepIfSame(align_, v.align);
  keepIfSame(leftMargin, v.leftMargin);
  keepIfSame(rightMargin, v.rightMargin);
  keepIfSame(indent, v.indent);
  keepIfSame(blockIndent, v.blockIndent);
  keepIfSame(leading, v.leading);
  keepIfSame(letterSpacing, v.letterSpacing);
  keepIfSame(kerning, v.kerning);
  keepIfSame(bullet, v.bullet);
  keepIfSame(tabStops, v.tabStops);
}

// Starts from a full copy and unsets the paragraph properties, so a newly added property counts as
// a character one until it is also reset here.
TextFormat TextFormat::characterPart() const {
  TextFormat c = *this;
  c.align_.reset();
  c.leftMargin.reset();
  c.rightMargin.reset();
  c.indent.reset();
  c.blockIndent.reset();
  c.leading.reset();
  c.bullet.reset();
  c.tabStops.reset();
  return c;
}

// Starts from an empty format instead, so a new paragraph property is lost unless it is copied
// here. Together with characterPart, each property lands in exactly one half.
TextFormat TextFormat::paragraphPart() const {
  TextFormat p;
  p.align_ = align_;
  p.leftMargin = leftMargin;
  p.rightMargin = rightMargin;
  p.indent = indent;
  p.blockIndent = blockIndent;
  p.leading = leading;
  p.bullet = bullet;
  p.tabStops = tabStops;
  return p;
}

// Tests whether a property is set, not its value: a bullet of false or a leading of 0 counts,
// since applying it can still change a paragraph.
bool TextFormat::setsParagraph() const {
  return align_ || leftMargin || rightMargin || indent || blockIndent || leading || bullet ||
         tabStops;
}

}  // namespace brindle::display
