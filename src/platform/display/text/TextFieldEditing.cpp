/*
 * Keys, typed or pasted text and mouse events become changes to the text or to the selection,
 * which is the pair anchor_ and caret_ counted in characters. Text passes from offerText, which
 * asks listeners, to typeText, which filters and inserts it. handleTextInput and handleKeyDown
 * note the scroll position first and end in afterUserEdit, which lays out again, scrolls to the
 * caret and sends the events. Mouse handling moves the selection and leaves scrolling to the next
 * ensureLayout.
 */
#include "platform/display/text/TextField.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "core/ClassBuilder.h"
#include "core/Utf8Codec.h"
#include "platform/display/desktop/Clipboard.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/events/Event.h"
#include "platform/display/events/Events.h"
#include "platform/display/events/TextEvent.h"
#include "platform/display/text/Font.h"
#include "platform/display/text/TextEnums.h"
#include "platform/display/text/TextFieldLayout.h"
#include "platform/display/text/TextFieldSupport.h"
#include "platform/display/text/TextRestriction.h"

// Typing, editing keys, the clipboard, and the pointer placing the caret and selecting.
namespace brindle::display {

using namespace textfield;

// ---- Input ----

bool TextField::focused() const {
  auto s = stage();
  return s && s->focus.object().get() == this;
}

void TextField::handleTextInput(const std::string& utf8) {
  if (type_ != TextFieldType::INPUT || utf8.empty()) return;
  int oldV = scrollV();
  double oldH = scrollH_;
  afterUserEdit(offerText(utf8), oldV, oldH);
}

bool TextField::offerText(const std::string& utf8) {
  if (utf8.empty()) return false;
  // Listeners may refuse what was typed or pasted, before any of it is inserted.
  auto event = std::make_shared<TextEvent>("textInput", true, true, sanitize(utf8));
  dispatchEvent(event);
  return !event->isDefaultPrevented() && typeText(utf8);
}

// Filters first and replaces the selection last, so text that is filtered away entirely leaves the
// selection in place.
bool TextField::typeText(std::string inserted) {
  std::string filtered;
  std::vector<uint32_t> cps = codePoints(sanitize(inserted));
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t c = cps[i];
    if (c == '\r' || c == '\n' || c == 0x2029) {
      // A CR LF pair counts as one break: "a\r\nb" goes in as "a\nb" in a multiline field and as
      // "ab" otherwise.
      if (c == '\r' && i + 1 < cps.size() && cps[i + 1] == '\n') ++i;
      if (multiline_) filtered += '\n';  // a single-line field drops line breaks
      continue;
    }
    if (c < 0x20 && c != '\t') continue;
    c = restricted(c);
    if (c != 0) appendUtf8(filtered, c);
  }
  int b = selectionBeginIndex(), e = selectionEndIndex();
  if (maxChars > 0) {
    // Selected characters are about to go, so they count as room: a limit of 10, a length of 9 and
    // 2 selected leave 3. Text already over the limit gives 0, not a negative count.
    int room = std::max(0, maxChars - (length() - (e - b)));
    std::vector<uint32_t> keep = codePoints(filtered);
    if (static_cast<int>(keep.size()) > room) {
      filtered.clear();
      for (int i = 0; i < room; ++i) appendUtf8(filtered, keep[i]);
    }
  }
  if (filtered.empty()) return false;
  replaceRange(b, e, filtered, insertionFormat(b));
  caret_ = anchor_ = b + charCount(filtered);
  return true;
}

bool TextField::deleteRange(int begin, int end) {
  // Clamping lets callers pass one position past either end: backspace at 0 asks for [-1, 0),
  // which becomes empty and changes nothing.
  begin = std::clamp(begin, 0, length());
  end = std::clamp(end, begin, length());
  if (begin == end) return false;
  replaceRange(begin, end, "", insertionFormat(begin));
  caret_ = anchor_ = begin;
  return true;
}

// The flag must be set before ensureLayout, which scrolls to the caret and clears it. Listeners
// then find the layout up to date, with "change" sent before "scroll".
void TextField::afterUserEdit(bool textChanged, int oldScrollV, double oldScrollH) {
  followCaret_ = true;
  invalidate();
  ensureLayout();
  if (textChanged) dispatchEvent(std::make_shared<Event>("change", true, false));
  if (scrollV_ != oldScrollV || scrollH_ != oldScrollH)
    dispatchEvent(std::make_shared<Event>("scroll"));
}

// Skips characters outside words, then one word. In "ab cd", going left from 5 gives 3 and from 3
// gives 0; going right from 2 gives 5.
int TextField::wordBoundary(int from, int direction) const {
  std::vector<uint32_t> cps = codePoints(text_);
  int n = static_cast<int>(cps.size());
  int i = from;
  if (direction < 0) {
    while (i > 0 && !isWordChar(cps[i - 1])) --i;
    while (i > 0 && isWordChar(cps[i - 1])) --i;
  } else {
    while (i < n && !isWordChar(cps[i])) ++i;
    while (i < n && isWordChar(cps[i])) ++i;
  }
  return i;
}

void TextField::moveCaret(int to, bool extend) {
  caret_ = std::clamp(to, 0, length());
  if (!extend) anchor_ = caret_;
  followCaret_ = true;
  invalidate();
}

// A case that returns leaves the field as it was and sends nothing; one that breaks goes on to
// afterUserEdit, which scrolls to the caret even without an edit.
void TextField::handleKeyDown(int keyCode, bool shift, bool ctrl) {
  bool editable = type_ == TextFieldType::INPUT;
  if (!editable && !selectable_) return;
  int oldV = scrollV();
  double oldH = scrollH_;
  int b = selectionBeginIndex(), e = selectionEndIndex(), n = length();
  bool edited = false;
  auto clipboard = [](const std::string* put) -> std::string {
    auto board = Clipboard::generalClipboard();
    if (put) {
      board->setText(*put);
      return {};
    }
    return board->text();
  };
  auto selected = [&] { return text_.substr(offsets_[b], offsets_[e] - offsets_[b]); };
  switch (keyCode) {
    case 8:  // backspace
      if (!editable) return;
      edited = b < e ? deleteRange(b, e)
                     : deleteRange(ctrl ? wordBoundary(caret_, -1) : caret_ - 1, caret_);
      break;
    case 46:  // delete
      if (!editable) return;
      edited = b < e ? deleteRange(b, e)
                     : deleteRange(caret_, ctrl ? wordBoundary(caret_, 1) : caret_ + 1);
      break;
    case 37:  // left
      // Without shift, a selection collapses to its near edge instead of moving the caret one
      // step.
      if (b < e && !shift) {
        moveCaret(b, false);
      } else {
        moveCaret(ctrl ? wordBoundary(caret_, -1) : caret_ - 1, shift);
      }
      break;
    case 39:  // right
      if (b < e && !shift) {
        moveCaret(e, false);
      } else {
        moveCaret(ctrl ? wordBoundary(caret_, 1) : caret_ + 1, shift);
      }
      break;
    case 36:    // home
    case 35:    // end
    case 38:    // up
    case 40: {  // down
      // lineOfChar and caretX read layout_ directly, so it has to be current.
      ensureLayout();
      const Layout& L = *layout_;
      int line = lineOfChar(caret_);
      if (ctrl && (keyCode == 36 || keyCode == 35)) {
        moveCaret(keyCode == 36 ? 0 : n, shift);
        break;
      }
      if (keyCode == 36 || keyCode == 35) {
        const Line& l = L.lines[line];
        int end = l.first + l.count;
        if (end > l.first && isBreakChar(end - 1)) end = paragraphTextEnd(l.first, end);
        moveCaret(keyCode == 36 ? l.first : end, shift);
        break;
      }
      int target = line + (keyCode == 38 ? -1 : 1);
      if (target < 0 || target >= static_cast<int>(L.lines.size())) {
        moveCaret(keyCode == 38 ? 0 : n, shift);
        break;
      }
      double x = caretX(caret_, line);
      const Line& t = L.lines[target];
      int index = 0, trailing = 0;
      // The index is a byte offset in the block's own layout; trailing is nonzero when x is nearer
      // the far edge of the character.
      pango_layout_line_x_to_index(L.pangoLine(t), units(x - t.x), &index, &trailing);
      int c = L.charOfByte(L.blocks[t.block].byteStart + index) + trailing;
      int lineEnd = t.first + t.count;
      // The position after a line's last character belongs to the next line, so stop one short: a
      // line of 4 characters starting at 5 ends at 8.
      if (target + 1 < static_cast<int>(L.lines.size())) lineEnd = std::max(t.first, lineEnd - 1);
      moveCaret(std::clamp(c, t.first, lineEnd), shift);
      break;
    }
    case 13:  // enter
      if (!editable || !multiline_) return;
      edited = typeText("\n");
      break;
    case 65:  // A
      if (!ctrl) return;
      anchor_ = 0;
      caret_ = n;
      invalidate();
      break;
    case 67:  // C
    case 88:  // X
      // text_ holds the real characters of a password, so copying is refused.
      if (!ctrl || b == e || displayAsPassword_) return;
      {
        std::string s = selected();
        clipboard(&s);
      }
      if (keyCode == 88 && editable) edited = deleteRange(b, e);
      break;
    case 86:  // V
      if (!ctrl || !editable) return;
      // Pasting takes the same way as typing: listeners, filters and maxChars apply.
      edited = offerText(clipboard(nullptr));
      break;
    default:
      return;
  }
  afterUserEdit(edited, oldV, oldH);
}

uint32_t TextField::restricted(uint32_t c) const {
  return restrict_ ? TextRestriction::apply(*restrict_, c) : c;
}

bool TextField::dispatchEvent(const EventPtr& event) {
  if (event && (event->type == "focusIn" || event->type == "focusOut")) invalidate();
  // The selection is updated first, so listeners to a mouse event already see it.
  if (event && (selectable_ || type_ == TextFieldType::INPUT)) pointer(*event);
  return InteractiveObject::dispatchEvent(event);
}

void TextField::pointer(const Event& event) {
  auto e = dynamic_cast<const MouseEvent*>(&event);
  if (!e) return;
  if (e->type == "mouseDown") {
    selecting_ = true;
    moveCaret(caretIndexAt(e->localX, e->localY), e->shiftKey);
  } else if (e->type == "mouseMove" && selecting_) {
    // A move without the button means the release went elsewhere, so the drag ends here.
    selecting_ = e->buttonDown;
    if (selecting_) moveCaret(caretIndexAt(e->localX, e->localY), true);
  } else if (e->type == "mouseUp") {
    selecting_ = false;
  } else if (e->type == "click" && e->clickCount == 2 && length() > 0) {
    // The word under the pointer, or the one character that is no part of a word.
    std::vector<uint32_t> cps = codePoints(text_);
    int n = static_cast<int>(cps.size());
    int hit = getCharIndexAtPoint(e->localX, e->localY);
    // Beside the text no character is hit; the nearest caret position is used, capped at n - 1 so
    // that cps[i] exists.
    int i = hit >= 0 ? hit : std::min(caretIndexAt(e->localX, e->localY), n - 1);
    int b = i, end = i + 1;
    if (isWordChar(cps[i])) {
      while (b > 0 && isWordChar(cps[b - 1])) --b;
      while (end < n && isWordChar(cps[end])) ++end;
    }
    anchor_ = b;
    caret_ = end;
    invalidate();
  }
}

int TextField::caretIndexAt(double x, double y) const {
  ensureLayout();
  const Layout& L = *layout_;
  // From the field's space to the text's: take off the gutter and add what is scrolled away.
  double tx = x - kGutter + scrollH_, ty = y - kGutter + L.lines[scrollV_ - 1].top;
  int line = 0;
  while (line + 1 < static_cast<int>(L.lines.size()) && ty >= L.lines[line + 1].top) ++line;
  const Line& l = L.lines[line];
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(L.pangoLine(l), units(tx - l.x), &index, &trailing);
  int c = L.charOfByte(L.blocks[l.block].byteStart + index) + trailing;
  // Past the end of a line is before its line break, or before the next line's first character.
  int end = l.first + l.count;
  // In a wrapped line "hello " followed by "world", a point past the end gives 5, since 6 would
  // put the caret on the next line.
  if (end > l.first && end <= length() && (isBreakChar(end - 1) || line + 1 < numLines())) {
    end = isBreakChar(end - 1) ? paragraphTextEnd(l.first, end) : end - 1;
  }
  return std::clamp(c, l.first, std::max(l.first, end));
}

}  // namespace brindle::display
