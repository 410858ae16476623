#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Object.h"

namespace brindle::display {

// The character and paragraph formatting of text. Every property may be unset (null): a format
// applied to text changes only the properties it sets, and a format read back from a range of
// text leaves unset whatever differs within the range.
class TextFormat : public Object {
  BRINDLE_OBJECT
 public:
  // A format with every property set: what one character of a text field carries.
  struct Values {
    std::string font = "Times New Roman";
    double size = 12;
    int64_t color = 0x000000;
    bool bold = false, italic = false, underline = false;
    std::string url, target;
    std::string align = "left";
    double leftMargin = 0, rightMargin = 0, indent = 0, blockIndent = 0, leading = 0;
    double letterSpacing = 0;
    bool kerning = false;
    bool bullet = false;
    std::vector<double> tabStops;

    bool operator==(const Values&) const = default;
    // Whether the paragraph properties (alignment, margins, indents, leading, bullet, tab
    // stops) are the same.
    bool sameParagraph(const Values& o) const;
  };

  TextFormat() = default;
  // A format with every property set from `v`.
  explicit TextFormat(const Values& v);

  std::optional<std::string> font;
  std::optional<double> size;
  std::optional<int64_t> color;
  std::optional<bool> bold, italic, underline;
  std::optional<std::string> url, target;
  std::optional<double> leftMargin, rightMargin, indent, blockIndent, leading;
  std::optional<double> letterSpacing;
  std::optional<bool> kerning;
  std::optional<bool> bullet;
  std::optional<std::vector<double>> tabStops;

  const std::optional<std::string>& align() const { return align_; }
  // One of "left", "right", "center", "justify", "start", "end", or null; anything else is an
  // error.
  void setAlign(std::optional<std::string> value);

  // Writes the properties this format sets into `v`.
  void applyTo(Values& v) const;
  // Unsets every property whose value differs from the one in `v`.
  void keepCommon(const Values& v);
  // The character properties alone, and the paragraph properties alone.
  TextFormat characterPart() const;
  TextFormat paragraphPart() const;
  bool setsParagraph() const;
  std::shared_ptr<TextFormat> clone() const { return std::make_shared<TextFormat>(*this); }

 private:
  std::optional<std::string> align_;
};

using TextFormatPtr = std::shared_ptr<TextFormat>;

}  // namespace brindle::display
