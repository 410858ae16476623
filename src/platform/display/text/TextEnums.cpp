/*
 * Defines the string constants of the text API and registers them for scripts as static fields.
 * Each class pairs its constants with a staticClassInfo() that builds its description on the first
 * call and returns the same object afterwards. C++ code such as the TextField setters compares
 * incoming strings with these constants, so a changed spelling alters both what scripts read and
 * what the setters accept.
 */
#include "platform/display/text/TextEnums.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

// These strings are objects at namespace scope. Initialisers of such objects in other source files
// must not read them, because C++ sets no order between files.
const std::string TextFieldAutoSize::CENTER = "center";
const std::string TextFieldAutoSize::LEFT = "left";
const std::string TextFieldAutoSize::NONE = "none";
const std::string TextFieldAutoSize::RIGHT = "right";

// The function-local static is initialised once, even when several threads make the first call
// together. No constructor is registered, in contrast to TextField.
const ClassInfo& TextFieldAutoSize::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<TextFieldAutoSize>("brindle.text.TextFieldAutoSize")
                                    .staticField("CENTER", &TextFieldAutoSize::CENTER)
                                    .staticField("LEFT", &TextFieldAutoSize::LEFT)
                                    .staticField("NONE", &TextFieldAutoSize::NONE)
                                    .staticField("RIGHT", &TextFieldAutoSize::RIGHT)
                                    .build();
  return info;
}

// TextField::setType() compares with these two, and its renderSelf() draws a caret for "input" but
// not for "dynamic".
const std::string TextFieldType::DYNAMIC = "dynamic";
const std::string TextFieldType::INPUT = "input";

// A new constant needs its own staticField entry here; defining it above does not make it visible
// to scripts.
const ClassInfo& TextFieldType::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<TextFieldType>("brindle.text.TextFieldType")
                                    .staticField("DYNAMIC", &TextFieldType::DYNAMIC)
                                    .staticField("INPUT", &TextFieldType::INPUT)
                                    .build();
  return info;
}

const std::string FontStyle::BOLD = "bold";
const std::string FontStyle::BOLD_ITALIC = "boldItalic";
const std::string FontStyle::ITALIC = "italic";
const std::string FontStyle::REGULAR = "regular";

const ClassInfo& FontStyle::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FontStyle>("brindle.text.FontStyle")
                                    .staticField("BOLD", &FontStyle::BOLD)
                                    .staticField("BOLD_ITALIC", &FontStyle::BOLD_ITALIC)
                                    .staticField("ITALIC", &FontStyle::ITALIC)
                                    .staticField("REGULAR", &FontStyle::REGULAR)
                                    .build();
  return info;
}

// Font tells the system's fonts ("device") from registered font data ("embedded") with the first
// two.
const std::string FontType::DEVICE = "device";
const std::string FontType::EMBEDDED = "embedded";
const std::string FontType::EMBEDDED_CFF = "embeddedCFF";

const ClassInfo& FontType::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FontType>("brindle.text.FontType")
                                    .staticField("DEVICE", &FontType::DEVICE)
                                    .staticField("EMBEDDED", &FontType::EMBEDDED)
                                    .staticField("EMBEDDED_CFF", &FontType::EMBEDDED_CFF)
                                    .build();
  return info;
}

// The values TextField::setAntiAliasType() checks for, by exact, case-sensitive comparison.
const std::string AntiAliasType::ADVANCED = "advanced";
const std::string AntiAliasType::NORMAL = "normal";

const ClassInfo& AntiAliasType::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<AntiAliasType>("brindle.text.AntiAliasType")
                                    .staticField("ADVANCED", &AntiAliasType::ADVANCED)
                                    .staticField("NORMAL", &AntiAliasType::NORMAL)
                                    .build();
  return info;
}

// The align attribute of a paragraph in HtmlReader takes "left", "right", "center" and "justify";
// "start" and "end" are ignored there.
const std::string TextFormatAlign::CENTER = "center";
const std::string TextFormatAlign::END = "end";
const std::string TextFormatAlign::JUSTIFY = "justify";
const std::string TextFormatAlign::LEFT = "left";
const std::string TextFormatAlign::RIGHT = "right";
const std::string TextFormatAlign::START = "start";

const ClassInfo& TextFormatAlign::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<TextFormatAlign>("brindle.text.TextFormatAlign")
                                    .staticField("CENTER", &TextFormatAlign::CENTER)
                                    .staticField("END", &TextFormatAlign::END)
                                    .staticField("JUSTIFY", &TextFormatAlign::JUSTIFY)
                                    .staticField("LEFT", &TextFormatAlign::LEFT)
                                    .staticField("RIGHT", &TextFormatAlign::RIGHT)
                                    .staticField("START", &TextFormatAlign::START)
                                    .build();
  return info;
}

// TextField::setGridFitType() lists these three one by one, so a value added here must be added to
// its check as well.
const std::string GridFitType::NONE = "none";
const std::string GridFitType::PIXEL = "pixel";
const std::string GridFitType::SUBPIXEL = "subpixel";

const ClassInfo& GridFitType::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GridFitType>("brindle.text.GridFitType")
                                    .staticField("NONE", &GridFitType::NONE)
                                    .staticField("PIXEL", &GridFitType::PIXEL)
                                    .staticField("SUBPIXEL", &GridFitType::SUBPIXEL)
                                    .build();
  return info;
}

}  // namespace brindle::display
