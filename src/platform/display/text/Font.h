#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/Object.h"

typedef struct _PangoFontMap PangoFontMap;

namespace brindle::display {

// A font as text fields name it: a name, a style ("regular", "bold", "italic", "boldItalic")
// and a type ("device" for the system's fonts, "embedded" for font data registered here).
//
// Registered font data serves text fields under the registered font's name until it is
// unregistered. Each registration is a private copy of the data that fontconfig knows under a
// family name of its own, which only the registered name leads to: a system font of the same
// name cannot take its place, and after unregistering nothing reaches it any more.
class Font : public Object {
  BRINDLE_OBJECT
 public:
  Font(std::string name, std::string style, std::string type);

  const std::string& fontName() const { return name_; }
  const std::string& fontStyle() const { return style_; }
  const std::string& fontType() const { return type_; }

  // Registers TrueType or OpenType data under the font's name and style, replacing what was
  // registered under them before. A font without a name takes the family name of its data.
  // An error when the data is not a font.
  static void registerFontData(const std::shared_ptr<Font>& font, const BytesPtr& bytes);
  // The font's name and style no longer serve text fields. Nothing happens when they were not
  // registered.
  static void unregisterFontData(const std::shared_ptr<Font>& font);
  static bool isRegistered(const std::shared_ptr<Font>& font);
  // The registered fonts, in registration order, followed by the system's fonts when
  // `enumerateDeviceFonts` is true.
  static ArrayPtr enumerateFonts(bool enumerateDeviceFonts);

  // Makes the font file at `path` (relative paths are read beside the executable) available to
  // text fields under its own family name, and answers that name. An error when the file
  // cannot be read or is not a font.
  static std::string loadFontFile(const std::string& path);

  // The family that text set in the font named `name` is laid out with: the registered font's
  // own family, the generic family of a Flash device font name ("_sans", "_serif",
  // "_typewriter"), or the name itself for the system to resolve.
  static std::string familyFor(const std::string& name);
  // The font map text is laid out with, with a reference the caller releases. It is replaced
  // whenever the set of fonts changes; `generation` counts the changes, so that layouts made
  // before one are made again.
  static PangoFontMap* fontMap();
  static uint64_t generation();

 private:
  std::string name_, style_, type_;
};

using FontPtr = std::shared_ptr<Font>;

}  // namespace brindle::display
