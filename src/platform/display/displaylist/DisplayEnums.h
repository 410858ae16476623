/*
 * Declares the drawing API's enumerations as classes holding only static strings, whose text and
 * ClassInfo are supplied by DisplayEnums.cpp.
 */
#pragma once

#include <string>

#include "core/Object.h"

// The string enumerations of the drawing API. Each is a static-only class whose constants
// scripts read as static fields (`CapsStyle.ROUND` is "round").
namespace brindle::display {

class CapsStyle : public Object {
  // The macro declares staticClassInfo, which has no other declaration in the class body and is
  // defined in DisplayEnums.cpp.
  BRINDLE_OBJECT
 public:
  // The values are defined out of line, so each constant is one object with one address, which the
  // registration relies on.
  static const std::string NONE, ROUND, SQUARE;
};

class JointStyle : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string BEVEL, MITER, ROUND;
};

class LineScaleMode : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string HORIZONTAL, NONE, NORMAL, OPENGL, VERTICAL;
};

class GradientType : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string LINEAR, RADIAL;
};

class SpreadMethod : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string PAD, REFLECT, REPEAT;
};

class InterpolationMethod : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string LINEAR_RGB, RGB;
};

class TriangleCulling : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string NEGATIVE, NONE, POSITIVE;
};

class PixelSnapping : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string ALWAYS, AUTO, NEVER;
};

class BlendMode : public Object {
  BRINDLE_OBJECT
 public:
  // Keep these in step with the list in knownBlendMode in DisplayObject.cpp.
  static const std::string ADD, ALPHA, DARKEN, DIFFERENCE, ERASE, HARDLIGHT, INVERT, LAYER, LIGHTEN,
      MULTIPLY, NORMAL, OVERLAY, SCREEN, SHADER, SUBTRACT;
};

}  // namespace brindle::display
