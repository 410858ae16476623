#pragma once

#include <string>

#include "core/Object.h"

// The string enumerations of the text API. Each is a static-only class whose constants scripts
// read as static fields (`TextFormatAlign.CENTER` is "center").
namespace brindle::display {

class TextFieldAutoSize : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string CENTER, LEFT, NONE, RIGHT;
};

class TextFieldType : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string DYNAMIC, INPUT;
};

class FontStyle : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string BOLD, BOLD_ITALIC, ITALIC, REGULAR;
};

class FontType : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string DEVICE, EMBEDDED, EMBEDDED_CFF;
};

class AntiAliasType : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string ADVANCED, NORMAL;
};

class TextFormatAlign : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string CENTER, END, JUSTIFY, LEFT, RIGHT, START;
};

class GridFitType : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string NONE, PIXEL, SUBPIXEL;
};

}  // namespace brindle::display
