/*
 * Gives the drawing API's string constants their text and builds, for each enumeration class, the
 * ClassInfo that exposes them as static fields. Each class follows the same pattern: the constants
 * are defined first, then staticClassInfo registers the address of each under its name. A new
 * constant therefore needs three edits: the declaration in the header, the definition here and a
 * staticField entry. The values are plain strings, so code that receives one compares text and
 * cannot tell which class it came from.
 */
#include "platform/display/displaylist/DisplayEnums.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

// These are namespace-scope strings set up during static initialisation. Code in another source
// file that reads them from its own static initialiser may run before they are constructed, since
// C++ leaves the order between source files open.
const std::string CapsStyle::NONE = "none";
const std::string CapsStyle::ROUND = "round";
const std::string CapsStyle::SQUARE = "square";

// clang-format off
const ClassInfo& CapsStyle::staticClassInfo() {
  // The function-local static is built on the first call, once even if several threads arrive
  // together. Later calls return the same object, so callers may hold on to the reference.
  static const ClassInfo info = ClassBuilder<CapsStyle>("brindle.display.CapsStyle")
      .staticField("NONE", &CapsStyle::NONE)
      .staticField("ROUND", &CapsStyle::ROUND)
      .staticField("SQUARE", &CapsStyle::SQUARE)
      .build();
  return info;
}
// clang-format on

const std::string JointStyle::BEVEL = "bevel";
const std::string JointStyle::MITER = "miter";
// This has the same text as CapsStyle::ROUND, so the two compare equal although they are separate
// strings.
const std::string JointStyle::ROUND = "round";

// clang-format off
const ClassInfo& JointStyle::staticClassInfo() {
  // The order of the staticField entries follows the alphabetical order of the declarations, which
  // makes a forgotten one easy to spot.
  static const ClassInfo info = ClassBuilder<JointStyle>("brindle.display.JointStyle")
      .staticField("BEVEL", &JointStyle::BEVEL)
      .staticField("MITER", &JointStyle::MITER)
      .staticField("ROUND", &JointStyle::ROUND)
      .build();
  return info;
}
// clang-format on

const std::string LineScaleMode::HORIZONTAL = "horizontal";
const std::string LineScaleMode::NONE = "none";
const std::string LineScaleMode::NORMAL = "normal";
// The value has a capital GL, and string comparison is case-sensitive, so "opengl" does not match
// it.
const std::string LineScaleMode::OPENGL = "openGL";
const std::string LineScaleMode::VERTICAL = "vertical";

// clang-format off
const ClassInfo& LineScaleMode::staticClassInfo() {
  // The field name and the member pointer are given separately, so the compiler does not notice
  // when an entry pairs a name with the wrong constant.
  static const ClassInfo info = ClassBuilder<LineScaleMode>("brindle.display.LineScaleMode")
      .staticField("HORIZONTAL", &LineScaleMode::HORIZONTAL)
      .staticField("NONE", &LineScaleMode::NONE)
      .staticField("NORMAL", &LineScaleMode::NORMAL)
      .staticField("OPENGL", &LineScaleMode::OPENGL)
      .staticField("VERTICAL", &LineScaleMode::VERTICAL)
      .build();
  return info;
}
// clang-format on

const std::string GradientType::LINEAR = "linear";
const std::string GradientType::RADIAL = "radial";

// clang-format off
const ClassInfo& GradientType::staticClassInfo() {
  // The class name is a string literal, so renaming the C++ class or its namespace leaves the
  // registered name as it was.
  static const ClassInfo info = ClassBuilder<GradientType>("brindle.display.GradientType")
      .staticField("LINEAR", &GradientType::LINEAR)
      .staticField("RADIAL", &GradientType::RADIAL)
      .build();
  return info;
}
// clang-format on

const std::string SpreadMethod::PAD = "pad";
const std::string SpreadMethod::REFLECT = "reflect";
// It differs from REFLECT in the letters after "re", so compare the whole string and not a prefix.
const std::string SpreadMethod::REPEAT = "repeat";

// clang-format off
const ClassInfo& SpreadMethod::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SpreadMethod>("brindle.display.SpreadMethod")
      .staticField("PAD", &SpreadMethod::PAD)
      .staticField("REFLECT", &SpreadMethod::REFLECT)
      .staticField("REPEAT", &SpreadMethod::REPEAT)
      .build();
  return info;
}
// clang-format on

const std::string InterpolationMethod::LINEAR_RGB = "linearRGB";
// Here the text is all lower case, while LINEAR_RGB above keeps its capitals as "linearRGB".
const std::string InterpolationMethod::RGB = "rgb";

// clang-format off
const ClassInfo& InterpolationMethod::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<InterpolationMethod>("brindle.display.InterpolationMethod")
          .staticField("LINEAR_RGB", &InterpolationMethod::LINEAR_RGB)
          .staticField("RGB", &InterpolationMethod::RGB)
          .build();
  return info;
}
// clang-format on

const std::string TriangleCulling::NEGATIVE = "negative";
// The text "none" is shared with CapsStyle::NONE and LineScaleMode::NONE.
const std::string TriangleCulling::NONE = "none";
const std::string TriangleCulling::POSITIVE = "positive";

// clang-format off
const ClassInfo& TriangleCulling::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<TriangleCulling>("brindle.display.TriangleCulling")
      .staticField("NEGATIVE", &TriangleCulling::NEGATIVE)
      .staticField("NONE", &TriangleCulling::NONE)
      .staticField("POSITIVE", &TriangleCulling::POSITIVE)
      .build();
  return info;
}
// clang-format on

const std::string PixelSnapping::ALWAYS = "always";
// The name is in capitals, so it does not clash with the C++ keyword auto, which its text spells.
const std::string PixelSnapping::AUTO = "auto";
const std::string PixelSnapping::NEVER = "never";

// clang-format off
const ClassInfo& PixelSnapping::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<PixelSnapping>("brindle.display.PixelSnapping")
      .staticField("ALWAYS", &PixelSnapping::ALWAYS)
      .staticField("AUTO", &PixelSnapping::AUTO)
      .staticField("NEVER", &PixelSnapping::NEVER)
      .build();
  return info;
}
// clang-format on

const std::string BlendMode::ADD = "add";
const std::string BlendMode::ALPHA = "alpha";
const std::string BlendMode::DARKEN = "darken";
const std::string BlendMode::DIFFERENCE = "difference";
const std::string BlendMode::ERASE = "erase";
const std::string BlendMode::HARDLIGHT = "hardlight";
const std::string BlendMode::INVERT = "invert";
const std::string BlendMode::LAYER = "layer";
const std::string BlendMode::LIGHTEN = "lighten";
const std::string BlendMode::MULTIPLY = "multiply";
const std::string BlendMode::NORMAL = "normal";
const std::string BlendMode::OVERLAY = "overlay";
const std::string BlendMode::SCREEN = "screen";
const std::string BlendMode::SHADER = "shader";
const std::string BlendMode::SUBTRACT = "subtract";

// clang-format off
const ClassInfo& BlendMode::staticClassInfo() {
  // Registering a mode only makes its constant readable by name; it does not make setBlendMode
  // accept it.
  static const ClassInfo info = ClassBuilder<BlendMode>("brindle.display.BlendMode")
      .staticField("ADD", &BlendMode::ADD)
      .staticField("ALPHA", &BlendMode::ALPHA)
      .staticField("DARKEN", &BlendMode::DARKEN)
      .staticField("DIFFERENCE", &BlendMode::DIFFERENCE)
      .staticField("ERASE", &BlendMode::ERASE)
      .staticField("HARDLIGHT", &BlendMode::HARDLIGHT)
      .staticField("INVERT", &BlendMode::INVERT)
      .staticField("LAYER", &BlendMode::LAYER)
      .staticField("LIGHTEN", &BlendMode::LIGHTEN)
      .staticField("MULTIPLY", &BlendMode::MULTIPLY)
      .staticField("NORMAL", &BlendMode::NORMAL)
      .staticField("OVERLAY", &BlendMode::OVERLAY)
      .staticField("SCREEN", &BlendMode::SCREEN)
      .staticField("SHADER", &BlendMode::SHADER)
      .staticField("SUBTRACT", &BlendMode::SUBTRACT)
      .build();
  return info;
}
// clang-format on

}  // namespace brindle::display
