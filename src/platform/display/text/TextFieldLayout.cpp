/*
 * Maps characters to lines and points, and builds the layout those answers rest on. Text is split
 * into paragraphs, neighbouring paragraphs of equal paragraph format form a block with one Pango
 * layout, and the lines of the blocks are gathered into one list. ensureLayout rebuilds this when
 * it is stale, then clamps the scroll position and follows the caret; lineOfChar, caretX and the
 * scroll helpers read layout_ directly and need it to be current. Indices come as characters, as
 * bytes of the displayed text and as bytes within a block, so watch which one a call takes.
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

// Lines and characters, and laying the text out with Pango.
namespace brindle::display {

using namespace textfield;

// ---- Lines and characters ----

bool TextField::isBreakChar(int i) const {
  // The index must name an existing character. U+2029 is the three bytes E2 80 A9, so the first
  // byte is tested before the longer comparison.
  auto c = static_cast<uint8_t>(text_[offsets_[i]]);
  return c == '\n' || c == '\r' ||
         (c == 0xE2 && text_.compare(offsets_[i], 3, "\xE2\x80\xA9") == 0);
}

int TextField::paragraphStart(int index) const {
  int i = std::clamp(index, 0, length());
  while (i > 0 && !isBreakChar(i - 1)) --i;
  return i;
}

// The result lies after the break, with CR LF taken as one: in "a\r\nb" the paragraph at 0 ends at
// 3. Without a break it is the length of the text.
int TextField::paragraphEnd(int index) const {
  int n = length();
  for (int i = std::clamp(index, 0, n); i < n; ++i) {
    if (!isBreakChar(i)) continue;
    return text_[offsets_[i]] == '\r' && i + 1 < n && text_[offsets_[i + 1]] == '\n' ? i + 2
                                                                                     : i + 1;
  }
  return n;
}

// Steps back over the break that paragraphEnd included: for "a\r\n", start 0 and end 3 give 1.
// Equal start and end return at once, before a character is looked up.
int TextField::paragraphTextEnd(int start, int end) const {
  if (end == start || !isBreakChar(end - 1)) return end;
  int t = end - 1;
  if (text_[offsets_[t]] == '\n' && t > start && text_[offsets_[t - 1]] == '\r') --t;
  return t;
}

int TextField::lineOfChar(int charIndex) const {
  const auto& lines = layout_->lines;
  auto it = std::upper_bound(lines.begin(), lines.end(), charIndex,
                             [](int i, const Line& l) { return i < l.first; });
  return std::max(0, static_cast<int>(it - lines.begin()) - 1);
}

double TextField::caretX(int charIndex, int line) const {
  const Layout& L = *layout_;
  const Line& l = L.lines[line];
  const Block& b = L.blocks[l.block];
  // Offsets of the displayed text are used, since a password's can differ from those of text_. A
  // position beyond the block's text, in its closing break, is taken as the end of that text.
  int byte = L.offsets[std::min(charIndex, b.first + b.chars)] - b.byteStart;
  PangoRectangle strong;
  pango_layout_get_cursor_pos(b.layout.get(), byte, &strong, nullptr);
  return strong.x / kScale + L.shift(l);
}

std::string TextField::getLineText(int lineIndex) const {
  ensureLayout();
  if (lineIndex < 0 || lineIndex >= numLines()) outOfBounds();
  const Line& l = layout_->lines[lineIndex];
  return text_.substr(offsets_[l.first], offsets_[l.first + l.count] - offsets_[l.first]);
}

int TextField::getLineLength(int lineIndex) const {
  ensureLayout();
  if (lineIndex < 0 || lineIndex >= numLines()) outOfBounds();
  return layout_->lines[lineIndex].count;
}

int TextField::getLineOffset(int lineIndex) const {
  ensureLayout();
  if (lineIndex < 0 || lineIndex >= numLines()) outOfBounds();
  return layout_->lines[lineIndex].first;
}

int TextField::getLineIndexOfChar(int charIndex) const {
  if (charIndex < 0 || charIndex >= length()) return -1;
  ensureLayout();
  return lineOfChar(charIndex);
}

RectanglePtr TextField::getCharBoundaries(int charIndex) const {
  if (charIndex < 0 || charIndex >= length()) return nullptr;
  ensureLayout();
  const Layout& L = *layout_;
  const Line& l = L.lines[lineOfChar(charIndex)];
  const Block& b = L.blocks[l.block];
  double left, right;
  if (charIndex >= b.first + b.chars) {
    left = right = l.x + l.width;  // the line break after the block: nothing to see
  } else {
    PangoRectangle r;
    pango_layout_index_to_pos(b.layout.get(), L.offsets[charIndex] - b.byteStart, &r);
    // Pango gives right-to-left characters a negative width, so the edges are sorted.
    left = std::min(r.x, r.x + r.width) / kScale + L.shift(l);
    right = std::max(r.x, r.x + r.width) / kScale + L.shift(l);
  }
  double dx = kGutter - scrollH_, dy = kGutter - L.lines[scrollV_ - 1].top;
  return std::make_shared<Rectangle>(left + dx, l.top + dy, right - left, l.height);
}

int TextField::getLineIndexAtPoint(double x, double y) const {
  ensureLayout();
  const Layout& L = *layout_;
  double ty = y - kGutter + L.lines[scrollV_ - 1].top;
  // Tested after ensureLayout, since auto-sizing may change width_ and height_. A point in the box
  // can still miss: leading between blocks belongs to no line.
  if (x < 0 || x > width_ || y < 0 || y > height_) return -1;
  for (size_t i = 0; i < L.lines.size(); ++i) {
    if (ty >= L.lines[i].top && ty < L.lines[i].top + L.lines[i].height) return static_cast<int>(i);
  }
  return -1;
}

int TextField::getCharIndexAtPoint(double x, double y) const {
  int line = getLineIndexAtPoint(x, y);
  if (line < 0) return -1;
  const Layout& L = *layout_;
  const Line& l = L.lines[line];
  double tx = x - kGutter + scrollH_;
  if (tx < l.x || tx >= l.x + l.width) return -1;
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(L.pangoLine(l), units(tx - l.x), &index, &trailing);
  // trailing is ignored: the character under the point is wanted, not the nearest caret position.
  return L.charOfByte(L.blocks[l.block].byteStart + index);
}

int TextField::getFirstCharInParagraph(int charIndex) const {
  if (charIndex < 0 || charIndex > length()) return -1;
  return paragraphStart(charIndex);
}

int TextField::getParagraphLength(int charIndex) const {
  if (charIndex < 0 || charIndex > length()) return -1;
  int start = paragraphStart(charIndex);
  return paragraphEnd(start) - start;
}

// ---- Layout ----

void TextField::ensureLayout() const {
  // A new font generation makes the layout stale even when nothing in the field changed.
  bool stale = dirty_ || layout_->generation != Font::generation();
  if (stale) layoutText();
  dirty_ = false;
  clampScroll();
  if (followCaret_) {
    scrollToCaret();
    followCaret_ = false;
  }
}

void TextField::updateContext() const {
  Layout& L = *layout_;
  uint64_t generation = Font::generation();
  std::string key = antiAliasType_ + "/" + gridFitType_;
  if (L.context && L.generation == generation && L.contextKey == key) return;
  PangoFontMap* map = Font::fontMap();
  L.context.reset(pango_font_map_create_context(map));
  g_object_unref(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Unhinted metrics: the layout stays the same whatever transform the field is drawn with.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options,
                                    gridFitType_ == GridFitType::NONE    ? CAIRO_HINT_STYLE_NONE
                                    : gridFitType_ == GridFitType::PIXEL ? CAIRO_HINT_STYLE_FULL
                                                                         : CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(L.context.get(), options);
  cairo_font_options_destroy(options);
  L.generation = generation;
  L.contextKey = key;
}

void TextField::layoutText() const {
  Layout& L = *layout_;
  updateContext();
  int n = length();

  // What is laid out: the text, or one "*" for each character of a password but line breaks.
  if (displayAsPassword_) {
    // One "*" a character keeps character indices equal to those of text_; only byte offsets can
    // differ, so L.offsets is computed apart.
    L.display.clear();
    std::vector<uint32_t> cps = codePoints(text_);
    for (uint32_t c : cps) {
      if (isBreak(c)) {
        appendUtf8(L.display, c);
      } else {
        L.display += '*';
      }
    }
    computeOffsets(L.display, L.offsets);
  } else {
    L.display = text_;
    L.offsets = offsets_;
  }

  // Paragraphs, then blocks of consecutive paragraphs that share their paragraph format: one
  // Pango layout each.
  struct Para {
    int first, chars, breakChars;
  };
  std::vector<Para> paras;
  // A text that ends in a break gets an empty last paragraph: "a\n" gives {0, 1, 1} and {2, 0, 0}.
  for (int start = 0;;) {
    int end = paragraphEnd(start);
    int textEnd = paragraphTextEnd(start, end);
    paras.push_back({start, textEnd - start, end - textEnd});
    if (end == textEnd) break;
    start = end;
  }
  auto paraFormat = [&](const Para& p) -> const TextFormat::Values& {
    return p.first < n ? formatAt(p.first) : n > 0 ? formatAt(n - 1) : defaultFormat_;
  };

  L.blocks.clear();
  L.lines.clear();
  double top = 0, lastLeading = 0;
  double textWidth = 0;
  for (size_t a = 0; a < paras.size();) {
    const TextFormat::Values& pf = paraFormat(paras[a]);
    size_t z = a;
    while (z + 1 < paras.size() && paraFormat(paras[z + 1]).sameParagraph(pf)) ++z;
    Block b;
    b.first = paras[a].first;
    // Breaks inside the block are part of its text, the closing one is not: "ab" and "cd" in one
    // block before another give chars 5 and breakChars 1.
    b.chars = paras[z].first + paras[z].chars - b.first;
    b.breakChars = paras[z].breakChars;
    b.byteStart = L.offsets[b.first];
    b.align = pf.align;
    b.wrapped = wordWrap_;
    b.rightMargin = pf.rightMargin;
    b.indent = pf.indent;
    b.layout.reset(pango_layout_new(L.context.get()));
    PangoLayout* layout = b.layout.get();
    pango_layout_set_text(layout, L.display.data() + b.byteStart,
                          L.offsets[b.first + b.chars] - b.byteStart);
    PangoFontDescription* base = fontDescription(pf);
    pango_layout_set_font_description(layout, base);
    // The bullet has a layout of its own, so it takes no character index. The gap after it is half
    // the font size: a bullet 4 wide at size 12 takes 10.
    if (pf.bullet) {
      b.bullet.reset(pango_layout_new(L.context.get()));
      pango_layout_set_font_description(b.bullet.get(), base);
      pango_layout_set_text(b.bullet.get(), "\xE2\x80\xA2", -1);  // •
      PangoRectangle r;
      pango_layout_get_extents(b.bullet.get(), nullptr, &r);
      b.bulletWidth = r.width / kScale + pf.size * 0.5;
    }
    pango_font_description_free(base);

    PangoAttrList* attrs = pango_attr_list_new();
    for (const Run& r : runs_) {
      // A run is cut to the block: [2, 8) in a block covering [0, 5) applies to [2, 5). Its
      // remainder is applied with the blocks that follow.
      int s = std::max(r.begin, b.first), e = std::min(r.end, b.first + b.chars);
      if (s >= e) continue;
      addAttributes(attrs, r.values, L.offsets[s] - b.byteStart, L.offsets[e] - b.byteStart);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    b.inset = pf.leftMargin + pf.blockIndent + b.bulletWidth;
    b.x = b.inset;
    double avail = width_ - 2 * kGutter - b.inset - pf.rightMargin;
    pango_layout_set_indent(layout, units(pf.indent));
    if (pf.indent < 0) {
      // Pango hangs the other lines instead: move the whole block left by the indent.
      b.x += pf.indent;
      // With a left margin of 10 and an indent of -10, the first line starts at 0 and the others
      // at 10, so the layout is 10 wider.
      avail -= pf.indent;
    }
    if (wordWrap_) {
      // Pango reads a negative width as no wrapping, so a box narrower than its margins still gets
      // 1.
      pango_layout_set_width(layout, std::max(1, units(avail)));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      PangoAlignment align = PANGO_ALIGN_LEFT;
      if (pf.align == "right" || pf.align == "end") align = PANGO_ALIGN_RIGHT;
      if (pf.align == "center") align = PANGO_ALIGN_CENTER;
      pango_layout_set_alignment(layout, align);
      pango_layout_set_justify(layout, pf.align == "justify");
    }
    if (pf.leading != 0 && std::isfinite(pf.leading))
      pango_layout_set_spacing(layout, units(pf.leading));
    if (!pf.tabStops.empty()) {
      PangoTabArray* tabs = pango_tab_array_new(static_cast<int>(pf.tabStops.size()), TRUE);
      for (size_t t = 0; t < pf.tabStops.size(); ++t) {
        pango_tab_array_set_tab(tabs, static_cast<int>(t), PANGO_TAB_LEFT,
                                units(std::max(0.0, pf.tabStops[t])) / PANGO_SCALE);
      }
      pango_layout_set_tabs(layout, tabs);
      pango_tab_array_free(tabs);
    }

    // Pango's spacing acts only inside one layout, so the leading between two blocks is added by
    // hand.
    if (!L.blocks.empty()) top += lastLeading;
    b.y = top;
    b.firstLine = static_cast<int>(L.lines.size());
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    // A layout has at least one line even for empty text, so L.lines is not empty afterwards; code
    // that reads lines[scrollV_ - 1] relies on that.
    do {
      PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      Line line;
      line.block = static_cast<int>(L.blocks.size());
      line.pangoLine = static_cast<int>(L.lines.size()) - b.firstLine;
      line.first = L.charOfByte(b.byteStart + pl->start_index);
      line.top = b.y + logical.y / kScale;
      line.height = logical.height / kScale;
      line.ascent = (pango_layout_iter_get_baseline(it) - logical.y) / kScale;
      line.width = logical.width / kScale;
      line.pangoX = logical.x / kScale;
      line.x = b.x + line.pangoX;
      line.paragraphStart = pl->is_paragraph_start;
      double lineIndent = line.paragraphStart ? pf.indent : 0;
      textWidth = std::max(textWidth, b.inset + lineIndent + line.width + pf.rightMargin);
      L.lines.push_back(line);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    b.lineCount = static_cast<int>(L.lines.size()) - b.firstLine;
    for (int k = b.firstLine; k < b.firstLine + b.lineCount; ++k) {
      // A line runs to the start of the next, so it includes the break that ends it; the block's
      // last line takes the break after the block. For a block of "ab" and "cd" with a closing
      // break, starts 0 and 3 give counts 3 and 3.
      int next = k + 1 < b.firstLine + b.lineCount ? L.lines[k + 1].first
                                                   : b.first + b.chars + b.breakChars;
      L.lines[k].count = next - L.lines[k].first;
    }
    PangoRectangle extents;
    pango_layout_get_extents(layout, nullptr, &extents);
    top = b.y + extents.height / kScale;
    lastLeading = pf.leading;
    L.blocks.push_back(std::move(b));
    a = z + 1;
  }
  L.textWidth = textWidth;
  L.textHeight = top;

  // The box follows the text; in wrapping fields only its height does.
  if (autoSize_ != TextFieldAutoSize::NONE) {
    if (!wordWrap_) {
      // A box 100 wide whose text needs 60 moves by 20 when centred and by 40 when kept at the
      // right; text that outgrows the box gives a negative shift.
      double w = L.textWidth + 2 * kGutter;
      double shift = autoSize_ == TextFieldAutoSize::CENTER  ? (width_ - w) / 2
                     : autoSize_ == TextFieldAutoSize::RIGHT ? width_ - w
                                                             : 0;
      width_ = w;
      if (shift != 0) {
        // The box keeps its centre or right edge where it was, along its own x axis.
        const Matrix& m = matrix();
        auto self = const_cast<TextField*>(this);
        // m.a and m.b turn the shift into the parent's space: under a quarter turn a is 0 and the
        // box moves along y.
        self->setX(x() + m.a * shift);
        self->setY(y() + m.b * shift);
        unplacedShift_ += shift;
      }
    }
    height_ = L.textHeight + 2 * kGutter;
  }

  // Lines that do not wrap are aligned here, in the final box.
  if (!wordWrap_) {
    for (Line& line : L.lines) {
      const Block& b = L.blocks[line.block];
      double avail = width_ - 2 * kGutter - b.inset - b.rightMargin - std::min(0.0, b.indent);
      double pos = line.pangoX;
      if (b.align == "right" || b.align == "end") pos = avail - line.width;
      if (b.align == "center") pos = line.pangoX + (avail - line.pangoX - line.width) / 2;
      line.x = b.x + pos;
    }
  }

  // Where scrolling may go: the first line from which the rest of the text fits.
  double visible = height_ - 2 * kGutter;
  L.maxScrollV = static_cast<int>(L.lines.size());
  for (size_t i = 0; i < L.lines.size(); ++i) {
    if (L.textHeight - L.lines[i].top <= visible + 0.01) {
      L.maxScrollV = static_cast<int>(i) + 1;
      break;
    }
  }
}

void TextField::clampScroll() const {
  scrollV_ = std::clamp(scrollV_, 1, layout_->maxScrollV);
  // Text 130.4 wide in a box of 100 with gutters of 2 can scroll by 35, the 34.4 rounded up.
  double maxH =
      wordWrap_ ? 0 : std::max(0.0, std::ceil(layout_->textWidth - (width_ - 2 * kGutter)));
  scrollH_ = std::clamp(scrollH_, 0.0, maxH);
}

void TextField::scrollToCaret() const {
  const Layout& L = *layout_;
  int line = lineOfChar(caret_);
  double visible = height_ - 2 * kGutter;
  // Scrolls no further than needed: up until the caret's line is the first, or down until its
  // bottom fits or it is the first line itself.
  if (line + 1 < scrollV_) {
    scrollV_ = line + 1;
  } else {
    double bottom = L.lines[line].top + L.lines[line].height;
    while (scrollV_ <= line && bottom - L.lines[scrollV_ - 1].top > visible + 0.01) ++scrollV_;
  }
  if (!wordWrap_) {
    double x = caretX(caret_, line), room = width_ - 2 * kGutter;
    if (x < scrollH_) scrollH_ = x;
    // One pixel stays for the caret: with room 96 and x 120 the offset becomes 25, putting it at
    // 95.
    if (x > scrollH_ + room - 1) scrollH_ = x - room + 1;
  }
  clampScroll();
}

}  // namespace brindle::display
