/*
 * Implements the text field: its editing, formatting, settings, scrolling, selection and drawing.
 * The content is UTF-8 in text_, with offsets_ mapping character indexes to bytes and runs_ giving
 * the format of each character range. Edits go through replaceRange() or resetText(), which bring
 * offsets, runs, caret and anchor in line with the new text before calling changed(). That marks
 * the layout stale, and whatever depends on measurements calls ensureLayout() before reading
 * layout_, the box size or the scroll position. Indexes in the interface count characters and
 * ranges exclude their end.
 */
#include "platform/display/text/TextField.h"

#include <SDL.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "core/ClassBuilder.h"
#include "core/Utf8Codec.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/events/Event.h"
#include "platform/display/events/Events.h"
#include "platform/display/events/TextEvent.h"
#include "platform/display/text/Font.h"
#include "platform/display/text/TextEnums.h"
#include "platform/display/text/TextFieldLayout.h"
#include "platform/display/text/TextFieldSupport.h"

namespace brindle::display {

using namespace textfield;

// Entries made with field bind the member itself, so a script's write runs no setter. A setting
// that must be checked, or must lead to a new layout or drawing, has to be a property.
const ClassInfo& TextField::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<TextField>("brindle.text.TextField")
          .base<InteractiveObject>()
          .constructor<>()
          .property("text", &TextField::text, &TextField::setText)
          .property("htmlText", &TextField::htmlText, &TextField::setHtmlText)
          .property("length", &TextField::length)
          .property("defaultTextFormat", &TextField::defaultTextFormat,
                    &TextField::setDefaultTextFormat)
          .property("textColor", &TextField::textColor, &TextField::setTextColor)
          .property("multiline", &TextField::multiline, &TextField::setMultiline)
          .property("wordWrap", &TextField::wordWrap, &TextField::setWordWrap)
          .property("autoSize", &TextField::autoSize, &TextField::setAutoSize)
          .field("condenseWhite", &TextField::condenseWhite)
          .property("width", &TextField::width, &TextField::setWidth)
          .property("height", &TextField::height, &TextField::setHeight)
          .property("textWidth", &TextField::textWidth)
          .property("textHeight", &TextField::textHeight)
          .property("numLines", &TextField::numLines)
          .property("selectable", &TextField::selectable, &TextField::setSelectable)
          .property("border", &TextField::border, &TextField::setBorder)
          .property("borderColor", &TextField::borderColor, &TextField::setBorderColor)
          .property("background", &TextField::background, &TextField::setBackground)
          .property("backgroundColor", &TextField::backgroundColor, &TextField::setBackgroundColor)
          .property("displayAsPassword", &TextField::displayAsPassword,
                    &TextField::setDisplayAsPassword)
          .field("embedFonts", &TextField::embedFonts)
          .property("antiAliasType", &TextField::antiAliasType, &TextField::setAntiAliasType)
          .property("gridFitType", &TextField::gridFitType, &TextField::setGridFitType)
          .property("alwaysShowSelection", &TextField::alwaysShowSelection,
                    &TextField::setAlwaysShowSelection)
          .property("type", &TextField::type, &TextField::setType)
          .field("maxChars", &TextField::maxChars)
          .property("restrict", &TextField::restrict, &TextField::setRestrict)
          .property("scrollV", &TextField::scrollV, &TextField::setScrollV)
          .property("maxScrollV", &TextField::maxScrollV)
          .property("bottomScrollV", &TextField::bottomScrollV)
          .property("scrollH", &TextField::scrollH, &TextField::setScrollH)
          .property("maxScrollH", &TextField::maxScrollH)
          .property("selectionBeginIndex", &TextField::selectionBeginIndex)
          .property("selectionEndIndex", &TextField::selectionEndIndex)
          .property("caretIndex", &TextField::caretIndex)
          .method("appendText", &TextField::appendText)
          .method("replaceText", &TextField::replaceText)
          .method("replaceSelectedText", &TextField::replaceSelectedText)
          .method("setTextFormat",
                  [](TextField& t, Args a) {
                    // Omitted indexes arrive as -1, which setTextFormat() and getTextFormat() read
                    // as not given.
                    t.setTextFormat(arg<TextFormatPtr>(a, 0),
                                    arg<std::optional<int>>(a, 1).value_or(-1),
                                    arg<std::optional<int>>(a, 2).value_or(-1));
                  })
          .method("getTextFormat",
                  [](TextField& t, Args a) {
                    return t.getTextFormat(arg<std::optional<int>>(a, 0).value_or(-1),
                                           arg<std::optional<int>>(a, 1).value_or(-1));
                  })
          .method("setSelection", &TextField::setSelection)
          .method("getLineText", &TextField::getLineText)
          .method("getLineLength", &TextField::getLineLength)
          .method("getLineOffset", &TextField::getLineOffset)
          .method("getLineIndexOfChar", &TextField::getLineIndexOfChar)
          .method("getCharBoundaries", &TextField::getCharBoundaries)
          .method("getCharIndexAtPoint", &TextField::getCharIndexAtPoint)
          .method("getLineIndexAtPoint", &TextField::getLineIndexAtPoint)
          .method("getFirstCharInParagraph", &TextField::getFirstCharInParagraph)
          .method("getParagraphLength", &TextField::getParagraphLength)
          .build();
  return info;
}

// The destructor is defined here because unique_ptr can delete a Layout only where that type is
// complete.
TextField::TextField() : layout_(std::make_unique<Layout>()) {}
TextField::~TextField() = default;

// ---- Text ----

void TextField::setText(const std::string& value) {
  // Characters are counted after sanitizing, since the run must match the text that is stored. All
  // earlier formats are dropped in favour of the default one.
  std::string s = sanitize(value);
  int n = charCount(s);
  std::vector<Run> runs;
  if (n > 0) runs.push_back({0, n, defaultFormat_});
  resetText(std::move(s), std::move(runs));
}

void TextField::appendText(const std::string& value) {
  // Appended text continues the format of the last character, or takes the default format in an
  // empty field.
  int n = length();
  replaceRange(n, n, sanitize(value), insertionFormat(n));
}

void TextField::replaceText(int beginIndex, int endIndex, const std::string& newText) {
  if (beginIndex < 0 || endIndex < beginIndex || endIndex > length()) outOfBounds();
  // Replacing text keeps the format of the first character replaced. A pure insertion takes that
  // of the character before it.
  TextFormat::Values f = beginIndex < endIndex ? formatAt(beginIndex) : insertionFormat(beginIndex);
  replaceRange(beginIndex, endIndex, sanitize(newText), f);
}

void TextField::replaceSelectedText(const std::string& value) {
  int b = selectionBeginIndex(), e = selectionEndIndex();
  std::string s = sanitize(value);
  int added = charCount(s);
  replaceRange(b, e, s, defaultFormat_);
  // Collapses the selection behind the new text. replaceRange() alone would leave the end that
  // stood at b in place, so the new text would stay selected.
  caret_ = anchor_ = b + added;
}

// Every partial edit comes through here. Needs 0 <= begin <= end <= length() and a sanitized s.
// The format may refer into runs_, as appendText() passes it, so it must be read before runs_ is
// assigned.
void TextField::replaceRange(int begin, int end, const std::string& s,
                             const TextFormat::Values& format) {
  int added = charCount(s);
  int delta = added - (end - begin);
  // The replacement needs the offsets of the old text; they are recomputed right after it.
  text_.replace(offsets_[begin], offsets_[end] - offsets_[begin], s);
  computeOffsets(text_, offsets_);
  // Runs are cut at the edit and those behind it are shifted. Replacing [2, 4) of a six-character
  // run by three characters gives delta 1 and the runs [0, 2), [2, 5) and [5, 7).
  std::vector<Run> runs;
  for (const Run& r : runs_) {
    if (r.begin < begin) runs.push_back({r.begin, std::min(r.end, begin), r.values});
  }
  if (added > 0) runs.push_back({begin, begin + added, format});
  for (const Run& r : runs_) {
    if (r.end > end) runs.push_back({std::max(r.begin, end) + delta, r.end + delta, r.values});
  }
  runs_ = std::move(runs);
  normalizeRuns();
  // Positions at or behind the replaced range move with the text, those inside it go to the end of
  // the new text, and those before it stay. In the example above, 5 becomes 6, 3 becomes 5 and 1
  // stays.
  for (int* p : {&caret_, &anchor_}) {
    if (*p >= end) {
      *p += delta;
    } else if (*p > begin) {
      *p = begin + added;
    }
  }
  changed();
}

// Replaces text and formats together. The runs must cover the text in order and without gaps;
// caret and anchor are kept as far as the new length allows.
void TextField::resetText(std::string sanitized, std::vector<Run> runs) {
  text_ = std::move(sanitized);
  computeOffsets(text_, offsets_);
  runs_ = std::move(runs);
  normalizeRuns();
  int n = length();
  caret_ = std::min(caret_, n);
  anchor_ = std::min(anchor_, n);
  changed();
}

// Call after any change that affects the layout; where only the drawing changes, invalidate() is
// enough. Layout is otherwise left to the next reader, so that several edits in a row can share
// one.
void TextField::changed() {
  dirty_ = true;
  invalidate();
  // A box that auto-sizes around its centre or right edge moves: lay out now, so that its
  // position is right for whoever reads it next.
  if (!wordWrap_ &&
      (autoSize_ == TextFieldAutoSize::CENTER || autoSize_ == TextFieldAutoSize::RIGHT)) {
    ensureLayout();
  }
}

// ---- Formats ----

const TextFormat::Values& TextField::formatAt(int index) const {
  if (runs_.empty()) return defaultFormat_;
  // Finds the first run that ends behind index, which relies on runs_ being sorted. With runs [0,
  // 3) and [3, 5), index 3 gives the second. An index at or past the end gets the last run.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                             [](int i, const Run& r) { return i < r.end; });
  if (it == runs_.end()) return runs_.back().values;
  return it->values;
}

// The format new text takes at this position: that of the character before it or, at the start, of
// the first character.
const TextFormat::Values& TextField::insertionFormat(int at) const {
  if (runs_.empty()) return defaultFormat_;
  return formatAt(at > 0 ? at - 1 : 0);
}

// Restores the form the other methods expect: no empty runs, and no touching neighbours with equal
// formats. The order is kept, not established, so callers must supply sorted runs.
void TextField::normalizeRuns() {
  std::vector<Run> out;
  for (Run& r : runs_) {
    if (r.end <= r.begin) continue;
    if (!out.empty() && out.back().values == r.values && out.back().end == r.begin) {
      out.back().end = r.end;
    } else {
      out.push_back(std::move(r));
    }
  }
  runs_ = std::move(out);
}

// Changes the runs without calling changed(), so that a caller can apply several formats and
// report them once.
void TextField::applyFormat(int begin, int end, const TextFormat& format) {
  if (begin >= end) return;
  std::vector<Run> out;
  for (const Run& r : runs_) {
    // Clamping splits each run into the parts before, inside and behind the range; only the middle
    // one gets the format. Run [0, 10) with range [3, 6) is cut at 0, 3, 6, 10. For run [8, 10)
    // the cuts are 8, 8, 8, 10, so it passes through whole as the last part.
    int cuts[] = {r.begin, std::clamp(begin, r.begin, r.end), std::clamp(end, r.begin, r.end),
                  r.end};
    for (int k = 0; k < 3; ++k) {
      if (cuts[k] >= cuts[k + 1]) continue;
      Run piece{cuts[k], cuts[k + 1], r.values};
      if (k == 1) format.applyTo(piece.values);
      out.push_back(std::move(piece));
    }
  }
  runs_ = std::move(out);
  normalizeRuns();
}

TextFormatPtr TextField::defaultTextFormat() const {
  return std::make_shared<TextFormat>(defaultFormat_);
}

void TextField::setDefaultTextFormat(const TextFormatPtr& format) {
  if (!format) throw Error("Parameter format must be non-null.");
  // The format is applied on top of the present default. Existing runs keep their own.
  format->applyTo(defaultFormat_);
  changed();  // an empty field's line follows the default format
}

void TextField::setTextFormat(const TextFormatPtr& format, int beginIndex, int endIndex) {
  if (!format) throw Error("Parameter format must be non-null.");
  int n = length();
  int b = beginIndex, e = endIndex;
  // Without indexes the whole text is meant, and with a begin alone the one character there: (4,
  // -1) means [4, 5). A negative begin with a given end is out of bounds.
  if (b < 0 && e < 0) {
    b = 0, e = n;
  } else if (e < 0) {
    e = b + 1;
  }
  if (b < 0 || e < b || e > n) outOfBounds();
  if (b == e) return;
  applyFormat(b, e, format->characterPart());
  // Paragraph settings spread to the whole of every paragraph touched. As e is exclusive, e - 1 is
  // the last character meant; e itself may already belong to the next paragraph.
  if (format->setsParagraph())
    applyFormat(paragraphStart(b), paragraphEnd(e - 1), format->paragraphPart());
  changed();
}

TextFormatPtr TextField::getTextFormat(int beginIndex, int endIndex) const {
  int n = length();
  int b = beginIndex, e = endIndex;
  if (b < 0 && e < 0) {
    b = 0, e = n;
  } else if (e < 0) {
    e = b + 1;
  }
  if (b < 0 || e < b || e > n) outOfBounds();
  // An empty range has no characters to describe, so it answers the format text inserted there
  // would take.
  if (b == e) return std::make_shared<TextFormat>(insertionFormat(b));
  auto f = std::make_shared<TextFormat>(formatAt(b));
  for (const Run& r : runs_) {
    // Picks the runs sharing at least one character with [b, e); a run that ends exactly at b does
    // not count.
    if (r.end > b && r.begin < e) f->keepCommon(r.values);
  }
  return f;
}

// With mixed colours, this is the colour of the first run.
int64_t TextField::textColor() const {
  return runs_.empty() ? defaultFormat_.color : runs_[0].values.color;
}

void TextField::setTextColor(int64_t color) {
  defaultFormat_.color = color;
  for (Run& r : runs_) r.values.color = color;
  // Runs that differed in colour alone are now equal and can be merged.
  normalizeRuns();
  changed();
}

// ---- Settings ----

void TextField::setWordWrap(bool v) {
  if (wordWrap_ == v) return;
  wordWrap_ = v;
  changed();
}

void TextField::setAutoSize(const std::string& v) {
  if (v != TextFieldAutoSize::NONE && v != TextFieldAutoSize::LEFT &&
      v != TextFieldAutoSize::CENTER && v != TextFieldAutoSize::RIGHT) {
    notAccepted("autoSize");
  }
  if (autoSize_ == v) return;
  autoSize_ = v;
  changed();
}

// width_ is measured before scaling. The layout comes first because auto-sizing can change the
// box, and the absolute value keeps the width positive for a mirrored field.
double TextField::width() const {
  ensureLayout();
  return width_ * std::abs(scaleX());
}

double TextField::height() const {
  ensureLayout();
  return height_ * std::abs(scaleY());
}

void TextField::setWidth(double v) {
  if (!std::isfinite(v)) return;
  double s = std::abs(scaleX());
  // Converts back to the unscaled size: at a scale of 2, a width of 100 is stored as 50. At a
  // scale of 0 the value is taken unscaled, which avoids dividing by zero.
  v = std::clamp(s > 0 ? v / s : v, 0.0, 1e6);
  // An equal value is ignored only when no layout is pending, since a pending one may still alter
  // width_.
  if (v == width_ && !dirty_) return;
  width_ = v;
  changed();
}

// Works as setWidth() does, with the vertical scale.
void TextField::setHeight(double v) {
  if (!std::isfinite(v)) return;
  double s = std::abs(scaleY());
  v = std::clamp(s > 0 ? v / s : v, 0.0, 1e6);
  if (v == height_ && !dirty_) return;
  height_ = v;
  changed();
}

double TextField::textWidth() const {
  ensureLayout();
  return layout_->textWidth;
}

double TextField::textHeight() const {
  ensureLayout();
  return layout_->textHeight;
}

int TextField::numLines() const {
  ensureLayout();
  return static_cast<int>(layout_->lines.size());
}

// This and the border and background setters affect drawing but not the layout, so they call
// invalidate() and not changed().
void TextField::setSelectable(bool v) {
  selectable_ = v;
  invalidate();
}

void TextField::setBorder(bool v) {
  border_ = v;
  invalidate();
}

void TextField::setBorderColor(int64_t v) {
  // Keeps the low 24 bits, the red, green and blue parts: 0xFF112233 is stored as 0x112233.
  borderColor_ = v & 0xFFFFFF;
  invalidate();
}

void TextField::setBackground(bool v) {
  background_ = v;
  invalidate();
}

void TextField::setBackgroundColor(int64_t v) {
  backgroundColor_ = v & 0xFFFFFF;
  invalidate();
}

void TextField::setDisplayAsPassword(bool v) {
  if (displayAsPassword_ == v) return;
  displayAsPassword_ = v;
  changed();
}

void TextField::setAntiAliasType(const std::string& v) {
  if (v != AntiAliasType::NORMAL && v != AntiAliasType::ADVANCED) notAccepted("antiAliasType");
  antiAliasType_ = v;
  changed();
}

void TextField::setGridFitType(const std::string& v) {
  if (v != GridFitType::NONE && v != GridFitType::PIXEL && v != GridFitType::SUBPIXEL) {
    notAccepted("gridFitType");
  }
  gridFitType_ = v;
  changed();
}

void TextField::setAlwaysShowSelection(bool v) {
  alwaysShowSelection_ = v;
  invalidate();
}

void TextField::setType(const std::string& v) {
  if (v != TextFieldType::DYNAMIC && v != TextFieldType::INPUT) notAccepted("type");
  type_ = v;
  invalidate();
}

void TextField::setRestrict(std::optional<std::string> v) {
  // Null removes the restriction. An empty string is still a value and stays distinct from null.
  restrict_ = v ? std::optional<std::string>(sanitize(*v)) : std::nullopt;
}

// ---- Scrolling and selection ----

int TextField::scrollV() const {
  ensureLayout();
  return scrollV_;
}

void TextField::setScrollV(int line) {
  ensureLayout();
  // Lines count from 1. The upper limit comes from the layout, which therefore has to be current
  // before clamping.
  int v = std::clamp(line, 1, layout_->maxScrollV);
  if (v == scrollV_) return;
  scrollV_ = v;
  invalidate();
  // Sent after the position is stored, so that listeners read the new one, and not sent when
  // clamping leaves it unchanged.
  dispatchEvent(std::make_shared<Event>("scroll"));
}

int TextField::maxScrollV() const {
  ensureLayout();
  return layout_->maxScrollV;
}

int TextField::bottomScrollV() const {
  ensureLayout();
  const auto& lines = layout_->lines;
  // Needs a layout with at least one line and scrollV_ within it.
  double top = lines[scrollV_ - 1].top, visible = height_ - 2 * kGutter;
  int bottom = scrollV_;
  // scrollV_ counts from 1, so as an index it names the line after the top one. A line counts when
  // it fits entirely: with 20-high lines and 50 visible, the second ends at 40 and counts, the
  // third ends at 60 and does not. The 0.01 absorbs rounding.
  for (int i = scrollV_; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].top + lines[i].height - top > visible + 0.01) break;
    bottom = i + 1;
  }
  return bottom;
}

double TextField::scrollH() const {
  ensureLayout();
  return scrollH_;
}

void TextField::setScrollH(double px) {
  ensureLayout();
  // An infinite or NaN position scrolls back to the start; std::clamp would let NaN through.
  double v = std::isfinite(px) ? std::clamp(px, 0.0, maxScrollH()) : 0.0;
  if (v == scrollH_) return;
  scrollH_ = v;
  invalidate();
  dispatchEvent(std::make_shared<Event>("scroll"));
}

double TextField::maxScrollH() const {
  ensureLayout();
  if (wordWrap_) return 0;
  // Rounds up so that the last fraction of the text can be reached: text 130.4 wide in 96 of free
  // space gives 35.
  return std::max(0.0, std::ceil(layout_->textWidth - (width_ - 2 * kGutter)));
}

// Indexes out of range are clamped, not refused. The order is kept, so setSelection(5, 2) puts the
// anchor at 5 and the caret at 2.
void TextField::setSelection(int beginIndex, int endIndex) {
  int n = length();
  anchor_ = std::clamp(beginIndex, 0, n);
  caret_ = std::clamp(endIndex, 0, n);
  invalidate();
}

Bounds TextField::selfBounds() const {
  ensureLayout();
  Bounds b;
  b.add(0, 0);
  b.add(width_, height_);
  return b;
}

void TextField::renderSelf(cairo_t* cr) const {
  // Cleared first, so that after ensureLayout() it holds just the shift caused by a layout made
  // during this drawing.
  unplacedShift_ = 0;
  ensureLayout();
  const Layout& L = *layout_;
  cairo_save(cr);
  // Auto-sizing moved the box after the renderer placed it: draw it where it is now.
  if (unplacedShift_ != 0) cairo_translate(cr, unplacedShift_, 0);
  unplacedShift_ = 0;
  double w = width_, h = height_;
  if (background_) {
    setColor(cr, backgroundColor_);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  }

  // Clip and scrolling are confined to this inner state. It is restored before the border is
  // drawn, which must neither scroll nor be clipped.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  double top = L.lines[scrollV_ - 1].top;
  // From here on coordinates are those of the layout: the top of the first visible line lands one
  // gutter below the box's edge.
  cairo_translate(cr, kGutter - scrollH_, kGutter - top);
  // The range includes a last line that is partly visible, unlike bottomScrollV(); the clip cuts
  // it off.
  int first = scrollV_ - 1, last = first;
  while (last + 1 < static_cast<int>(L.lines.size()) && L.lines[last + 1].top - top < h) ++last;

  int selB = selectionBeginIndex(), selE = selectionEndIndex();
  bool showSelection = selB < selE && (selectable_ || type_ == TextFieldType::INPUT) &&
                       (alwaysShowSelection_ || focused());
  // The selection's boxes, line by line.
  if (showSelection) {
    for (int i = first; i <= last; ++i) {
      const Line& l = L.lines[i];
      const Block& b = L.blocks[l.block];
      // The part of the selection on this line, also held to the characters of the block, since
      // the byte indexes passed to Pango below must lie within that block's text.
      int s = std::max(selB, l.first),
          e = std::min(selE, std::min(l.first + l.count, b.first + b.chars));
      if (s >= e) continue;
      int* ranges = nullptr;
      int count = 0;
      // Pango expects bytes counted from the start of its own layout, hence the subtraction of
      // byteStart. It allocates the ranges, which are released with g_free().
      pango_layout_line_get_x_ranges(L.pangoLine(l), L.offsets[s] - b.byteStart,
                                     L.offsets[e] - b.byteStart, &ranges, &count);
      // One selection can cover several separate stretches of a line when left-to-right and
      // right-to-left text mix. Each range is a pair of start and end.
      for (int k = 0; k < count; ++k) {
        double rx = ranges[2 * k] / kScale + L.shift(l);
        double rw = (ranges[2 * k + 1] - ranges[2 * k]) / kScale;
        cairo_rectangle(cr, rx, l.top, rw, l.height);
      }
      g_free(ranges);
    }
  }
  // cairo_fill() clears the path, so a copy is taken first to serve as the clip for the white text
  // later.
  cairo_path_t* selection = showSelection ? cairo_copy_path(cr) : nullptr;
  if (showSelection) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
  }

  for (int i = first; i <= last; ++i) {
    const Line& l = L.lines[i];
    const Block& b = L.blocks[l.block];
    // Pango draws a line from its baseline, not from its top, hence the ascent.
    cairo_move_to(cr, l.x, l.top + l.ascent);
    pango_cairo_show_layout_line(cr, L.pangoLine(l));
    if (b.bullet && l.paragraphStart) {
      // Places the bullet so that its right edge meets the inset, on the first line of a
      // paragraph.
      cairo_move_to(cr, b.inset - b.bulletWidth, l.top + l.ascent);
      // A line behind the last character has none of its own and takes the colour of the character
      // before it; an empty field falls back to the default format.
      const auto& f = formatAt(l.first < length() ? l.first : std::max(0, length() - 1));
      setColor(cr, f.color);
      pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(b.bullet.get(), 0));
    }
  }

  // Selected text shows white on the black boxes.
  if (selection) {
    cairo_save(cr);
    // Drops the current point left by the text drawing, so that the clip consists of the selection
    // boxes alone.
    cairo_new_path(cr);
    cairo_append_path(cr, selection);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int i = first; i <= last; ++i) {
      const Line& l = L.lines[i];
      if (l.first + l.count <= selB || l.first >= selE) continue;
      cairo_move_to(cr, l.x, l.top + l.ascent);
      // Collects glyph outlines, filled once after the loop. The clip cuts them at the box edges,
      // so a partly covered glyph turns white just there.
      pango_cairo_layout_line_path(cr, L.pangoLine(l));
    }
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_path_destroy(selection);
  }

  if (type_ == TextFieldType::INPUT && selB == selE && focused()) {
    int line = lineOfChar(caret_);
    const Line& l = L.lines[line];
    // The caret shows the colour that text inserted at this place would continue with.
    setColor(cr, insertionFormat(caret_).color);
    cairo_rectangle(cr, std::floor(caretX(caret_, line)), l.top, 1, l.height);
    cairo_fill(cr);
  }
  cairo_restore(cr);

  if (border_) {
    setColor(cr, borderColor_);
    cairo_set_line_width(cr, 1);
    // A one-unit line is centred on its path. Insetting by half keeps it inside the box: at width
    // 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100. The maximum guards boxes
    // smaller than one unit.
    cairo_rectangle(cr, 0.5, 0.5, std::max(0.0, w - 1), std::max(0.0, h - 1));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace brindle::display
