#pragma once

#include <string>

#include "core/Object.h"

// The string enumerations of the GPU context. Each is a static-only class whose constants
// scripts read as static fields (`Context3DWrapMode.REPEAT` is "repeat"); Context3D takes
// these strings where it takes a wrap mode, filter, format and so on.
namespace brindle::display3D {

class Context3DWrapMode : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string CLAMP, REPEAT, CLAMP_U_REPEAT_V, REPEAT_U_CLAMP_V;
};

class Context3DTextureFilter : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string NEAREST, LINEAR, ANISOTROPIC2X, ANISOTROPIC4X, ANISOTROPIC8X, ANISOTROPIC16X;
};

class Context3DProgramType : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string VERTEX, FRAGMENT;
};

class Context3DTextureFormat : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string BGRA, BGRA_PACKED, BGR_PACKED, COMPRESSED, COMPRESSED_ALPHA, RGBA_HALF_FLOAT;
};

class Context3DVertexBufferFormat : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string BYTES_4, FLOAT_1, FLOAT_2, FLOAT_3, FLOAT_4;
};

class Context3DMipFilter : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string MIPNONE, MIPNEAREST, MIPLINEAR;
};

class Context3DStencilAction : public Object {
  BRINDLE_OBJECT
 public:
  static const std::string KEEP, ZERO, SET, INCREMENT_SATURATE, DECREMENT_SATURATE, INVERT, INCREMENT_WRAP, DECREMENT_WRAP;
};

}  // namespace brindle::display3D
