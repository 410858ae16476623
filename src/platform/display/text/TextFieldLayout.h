#pragma once

#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/display/text/TextField.h"
#include "platform/display/text/TextFieldSupport.h"

// The laid-out form of a text field, which its layout, editing and drawing share.
namespace brindle::display {

struct TextField::Block {
  textfield::GPtr<PangoLayout> layout;
  textfield::GPtr<PangoLayout> bullet;  // the bullet of bulleted paragraphs
  int first = 0;                        // first character
  int chars = 0;                        // characters in the layout's text
  int breakChars = 0;                   // characters of the line break that ends the block
  int byteStart = 0;
  int firstLine = 0, lineCount = 0;
  double x = 0, y = 0;  // the layout's origin in text space
  double inset = 0;     // margins and indents on the left, for the text's width
  double rightMargin = 0, indent = 0, bulletWidth = 0;
  bool wrapped = false;
  std::string align;
};

struct TextField::Line {
  int block = 0, pangoLine = 0;
  int first = 0, count = 0;  // characters, the line break included
  double x = 0;              // left edge in text space
  double pangoX = 0;         // left edge in the layout's own space
  double top = 0, height = 0, ascent = 0, width = 0;
  bool paragraphStart = false;
};

struct TextField::Layout {
  textfield::GPtr<PangoContext> context;
  uint64_t generation = 0;
  std::string contextKey;
  std::string display;       // the text as laid out: "*" for each character of a password
  std::vector<int> offsets;  // byte offset of each character in `display`
  std::vector<Block> blocks;
  std::vector<Line> lines;
  double textWidth = 0, textHeight = 0;
  int maxScrollV = 1;

  double shift(const Line& l) const { return l.x - l.pangoX; }
  PangoLayoutLine* pangoLine(const Line& l) const {
    return pango_layout_get_line_readonly(blocks[l.block].layout.get(), l.pangoLine);
  }
  int charOfByte(int byte) const {
    return static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), byte) -
                            offsets.begin());
  }
};

}  // namespace brindle::display
