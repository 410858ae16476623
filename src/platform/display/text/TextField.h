#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/geom/Rectangle.h"
#include "platform/display/text/TextFormat.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace brindle::display {

// A box of text, laid out by Pango: plain or HTML text with character and paragraph formats,
// wrapping, auto-sizing, scrolling, selection, and typed input in "input" fields.
//
// The box is the field's own width and height (100 by 100 at first): setting them resizes the
// box and does not scale the field. Text starts 2 pixels inside the box, as in Flash. Indices
// count characters (Unicode code points) of `text`. Layout is made lazily and kept until the
// text, a format, the box or the set of fonts changes.
class TextField : public InteractiveObject {
  BRINDLE_OBJECT
 public:
  TextField();
  ~TextField() override;
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  // ---- Text ----
  const std::string& text() const { return text_; }
  // Replaces the text; all of it takes the default text format.
  void setText(const std::string& value);
  std::string htmlText() const;
  // Replaces the text with the text and formats of an HTML subset: <b>, <i>, <u>, <font face
  // size color>, <a href target>, <p align>, <br>, <li>, <textformat>, <span> and entities.
  // Other tags are dropped, their text kept; <p> and <br> break lines in multiline fields.
  void setHtmlText(const std::string& html);
  void appendText(const std::string& value);
  // Replaces characters [beginIndex, endIndex); the new text takes the format of the text it
  // joins.
  void replaceText(int beginIndex, int endIndex, const std::string& newText);
  void replaceSelectedText(const std::string& value);
  int length() const { return static_cast<int>(offsets_.size()) - 1; }

  // ---- Formats ----
  // A copy of the format that new text takes; setting it changes the properties the given
  // format sets.
  TextFormatPtr defaultTextFormat() const;
  void setDefaultTextFormat(const TextFormatPtr& format);
  // Applies the properties `format` sets to characters [beginIndex, endIndex): the whole text
  // for (-1, -1), one character when only beginIndex is given. Paragraph properties apply to
  // every paragraph the range touches.
  void setTextFormat(const TextFormatPtr& format, int beginIndex = -1, int endIndex = -1);
  // The properties shared by every character of the range; the others are null.
  TextFormatPtr getTextFormat(int beginIndex = -1, int endIndex = -1) const;
  int64_t textColor() const;
  void setTextColor(int64_t color);

  // ---- Layout ----
  bool multiline() const { return multiline_; }
  void setMultiline(bool v) { multiline_ = v; }
  bool wordWrap() const { return wordWrap_; }
  void setWordWrap(bool v);
  // "none", "left", "center" or "right": the box follows the text (the width too when words
  // do not wrap), keeping its left edge, centre or right edge in place.
  const std::string& autoSize() const { return autoSize_; }
  void setAutoSize(const std::string& v);
  bool condenseWhite = false;
  // The box's size in the parent's space; setting it sizes the box.
  double width() const;
  double height() const;
  void setWidth(double v);
  void setHeight(double v);
  double textWidth() const;
  double textHeight() const;
  int numLines() const;

  // ---- Appearance ----
  bool selectable() const { return selectable_; }
  void setSelectable(bool v);
  bool border() const { return border_; }
  void setBorder(bool v);
  int64_t borderColor() const { return borderColor_; }
  void setBorderColor(int64_t v);
  bool background() const { return background_; }
  void setBackground(bool v);
  int64_t backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(int64_t v);
  bool displayAsPassword() const { return displayAsPassword_; }
  void setDisplayAsPassword(bool v);
  // Registered fonts serve a field whether or not this is set; unregistered names fall back to
  // the system's fonts either way, so that text never vanishes.
  bool embedFonts = false;
  const std::string& antiAliasType() const { return antiAliasType_; }
  void setAntiAliasType(const std::string& v);
  const std::string& gridFitType() const { return gridFitType_; }
  void setGridFitType(const std::string& v);
  bool alwaysShowSelection() const { return alwaysShowSelection_; }
  void setAlwaysShowSelection(bool v);

  // ---- Input ----
  const std::string& type() const { return type_; }
  void setType(const std::string& v);
  // The most characters typing may leave in the field; 0 for no limit. Scripts may set longer
  // texts.
  int maxChars = 0;
  // The characters typing may enter, as in Flash: "A-Z0-9", "^0-9" for all but digits, "\\-"
  // for a dash; null allows everything, "" nothing.
  const std::optional<std::string>& restrict() const { return restrict_; }
  void setRestrict(std::optional<std::string> v);
  // Typed text, inserted at the caret in place of the selection. "textInput" (a TextEvent that
  // listeners may cancel) goes first; "change" follows when the text changed.
  void handleTextInput(const std::string& utf8);
  // Editing and caret keys: backspace (8), delete (46), left (37), right (39), up (38), down
  // (40), home (36), end (35), enter (13, in multiline fields), and with ctrl: A (select all),
  // C, X and V (the clipboard). Ctrl moves and deletes by words. Shift extends the selection.
  void handleKeyDown(int keyCode, bool shift, bool ctrl);
  // The keyboard's keys and typed text while the field has the focus.
  void keyInput(int keyCode, bool shift, bool ctrl) override { handleKeyDown(keyCode, shift, ctrl); }
  void textInput(const std::string& text) override { handleTextInput(text); }

  // ---- Scrolling (lines count from 1) ----
  int scrollV() const;
  void setScrollV(int line);
  int maxScrollV() const;
  int bottomScrollV() const;
  double scrollH() const;
  void setScrollH(double px);
  double maxScrollH() const;

  // ---- Selection ----
  void setSelection(int beginIndex, int endIndex);
  int selectionBeginIndex() const { return std::min(anchor_, caret_); }
  int selectionEndIndex() const { return std::max(anchor_, caret_); }
  int caretIndex() const { return caret_; }

  // ---- Lines and characters (an index out of range is an error, except where noted) ----
  std::string getLineText(int lineIndex) const;
  int getLineLength(int lineIndex) const;
  int getLineOffset(int lineIndex) const;
  // -1 for an index out of range.
  int getLineIndexOfChar(int charIndex) const;
  // The box of a character in the field's space; null for an index out of range.
  RectanglePtr getCharBoundaries(int charIndex) const;
  // The character or line under a point of the field's space; -1 where there is none.
  int getCharIndexAtPoint(double x, double y) const;
  int getLineIndexAtPoint(double x, double y) const;
  int getFirstCharInParagraph(int charIndex) const;
  int getParagraphLength(int charIndex) const;

  // Gaining and losing the focus shows and hides the caret and the selection. In selectable
  // fields the pointer places the caret (a press), selects (dragging, shift and a press) and
  // takes a word (a double click).
  bool dispatchEvent(const EventPtr& event) override;
  void renderSelf(cairo_t* cr) const override;
  Bounds selfBounds() const override;

 private:
  struct Run {
    int begin, end;
    TextFormat::Values values;
  };
  struct Block;
  struct Line;
  struct Layout;

  // Edits
  void replaceRange(int begin, int end, const std::string& sanitized,
                    const TextFormat::Values& format);
  const TextFormat::Values& formatAt(int index) const;
  const TextFormat::Values& insertionFormat(int at) const;
  void applyFormat(int begin, int end, const TextFormat& format);
  void normalizeRuns();
  void resetText(std::string sanitized, std::vector<Run> runs);
  void moveCaret(int to, bool extend);
  void changed();
  // Typing: `inserted` replaces the selection; false when nothing changed. `offerText` asks
  // the "textInput" listeners first.
  bool typeText(std::string inserted);
  bool offerText(const std::string& utf8);
  bool deleteRange(int begin, int end);
  void afterUserEdit(bool textChanged, int oldScrollV, double oldScrollH);
  int wordBoundary(int from, int direction) const;
  uint32_t restricted(uint32_t c) const;
  bool focused() const;
  // The caret position nearest to a point of the field's space.
  int caretIndexAt(double x, double y) const;
  void pointer(const Event& event);

  // Layout
  void ensureLayout() const;
  void layoutText() const;
  void updateContext() const;
  int lineOfChar(int charIndex) const;
  double caretX(int charIndex, int line) const;
  int paragraphStart(int index) const;
  int paragraphEnd(int index) const;  // after the paragraph's line break
  // Where the line break of paragraph [start, end) begins; `end` when it has none.
  int paragraphTextEnd(int start, int end) const;
  bool isBreakChar(int index) const;
  void scrollToCaret() const;
  void clampScroll() const;

  std::string text_;
  std::vector<int> offsets_{0};  // byte offset of each character, and of the end
  std::vector<Run> runs_;
  TextFormat::Values defaultFormat_;

  bool multiline_ = false, wordWrap_ = false;
  std::string autoSize_ = "none";
  // The box; auto-sizing changes it while laying out.
  mutable double width_ = 100, height_ = 100;
  bool selectable_ = true, border_ = false, background_ = false;
  int64_t borderColor_ = 0x000000, backgroundColor_ = 0xFFFFFF;
  bool displayAsPassword_ = false, alwaysShowSelection_ = false;
  std::string antiAliasType_ = "normal", gridFitType_ = "pixel";
  std::string type_ = "dynamic";
  std::optional<std::string> restrict_;
  int caret_ = 0, anchor_ = 0;
  bool selecting_ = false;  // the pointer was pressed in the field and not released yet

  // The layout and what depends on it, remade when `dirty_` is set or the fonts change.
  mutable std::unique_ptr<Layout> layout_;
  mutable bool dirty_ = true;
  mutable bool followCaret_ = false;
  mutable int scrollV_ = 1;
  mutable double scrollH_ = 0;
  // How far auto-sizing moved the box along its x axis while the renderer had placed it.
  mutable double unplacedShift_ = 0;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace brindle::display
