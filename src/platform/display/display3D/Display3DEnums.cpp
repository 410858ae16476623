/*
 * Defines the strings behind the GPU context's constant classes and builds the class info through
 * which scripts read them. Each class has two halves: the definitions, then a `staticClassInfo`
 * that ties a script-visible field name to the address of its string. The same spellings stand as
 * literals in the parse tables of Display3DTypes.cpp, which turn them into enum values. The two
 * lists are not linked by the compiler, so a spelling changed in one place must be changed in the
 * other, or the parser raises an error for the constant.
 */
#include "platform/display/display3D/Display3DEnums.h"

#include "core/ClassBuilder.h"

namespace brindle::display3D {

// These are namespace-scope `std::string` objects built at program start. Another file's static
// initializer must not read them, as the order of initialization between files is not fixed.
const std::string Context3DWrapMode::CLAMP = "clamp";
const std::string Context3DWrapMode::REPEAT = "repeat";
// The mixed modes use underscores, unlike the camel case of the other multi-word values here.
// `parseWrapMode` compares the exact text, so "clampURepeatV" would be refused.
const std::string Context3DWrapMode::CLAMP_U_REPEAT_V = "clamp_u_repeat_v";
const std::string Context3DWrapMode::REPEAT_U_CLAMP_V = "repeat_u_clamp_v";

// clang-format off
const ClassInfo& Context3DWrapMode::staticClassInfo() {
  // Built once, on the first call, and shared after that; C++ makes the initialization of a local
  // static thread-safe. The fields are given as addresses, so building the info does not copy text
  // out of the constants at this point.
  static const ClassInfo info = ClassBuilder<Context3DWrapMode>("brindle.display3D.Context3DWrapMode")
      .staticField("CLAMP", &Context3DWrapMode::CLAMP)
      .staticField("REPEAT", &Context3DWrapMode::REPEAT)
      .staticField("CLAMP_U_REPEAT_V", &Context3DWrapMode::CLAMP_U_REPEAT_V)
      .staticField("REPEAT_U_CLAMP_V", &Context3DWrapMode::REPEAT_U_CLAMP_V)
      .build();
  return info;
}
// clang-format on

const std::string Context3DTextureFilter::NEAREST = "nearest";
const std::string Context3DTextureFilter::LINEAR = "linear";
// The number is part of the name, not a separate argument: "anisotropic4x" parses to
// `TextureFilter::Anisotropic4x`, and a level outside 2, 4, 8 and 16 has no spelling.
const std::string Context3DTextureFilter::ANISOTROPIC2X = "anisotropic2x";
const std::string Context3DTextureFilter::ANISOTROPIC4X = "anisotropic4x";
const std::string Context3DTextureFilter::ANISOTROPIC8X = "anisotropic8x";
const std::string Context3DTextureFilter::ANISOTROPIC16X = "anisotropic16x";

// clang-format off
const ClassInfo& Context3DTextureFilter::staticClassInfo() {
  // A new filter needs its definition above, its declaration in the header, a line here and an
  // entry in `parseTextureFilter`.
  static const ClassInfo info = ClassBuilder<Context3DTextureFilter>("brindle.display3D.Context3DTextureFilter")
      .staticField("NEAREST", &Context3DTextureFilter::NEAREST)
      .staticField("LINEAR", &Context3DTextureFilter::LINEAR)
      .staticField("ANISOTROPIC2X", &Context3DTextureFilter::ANISOTROPIC2X)
      .staticField("ANISOTROPIC4X", &Context3DTextureFilter::ANISOTROPIC4X)
      .staticField("ANISOTROPIC8X", &Context3DTextureFilter::ANISOTROPIC8X)
      .staticField("ANISOTROPIC16X", &Context3DTextureFilter::ANISOTROPIC16X)
      .build();
  return info;
}
// clang-format on

const std::string Context3DProgramType::VERTEX = "vertex";
// `parseProgramType` knows just this value and "vertex"; null has no default there.
const std::string Context3DProgramType::FRAGMENT = "fragment";

// clang-format off
const ClassInfo& Context3DProgramType::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Context3DProgramType>("brindle.display3D.Context3DProgramType")
      .staticField("VERTEX", &Context3DProgramType::VERTEX)
      .staticField("FRAGMENT", &Context3DProgramType::FRAGMENT)
      .build();
  return info;
}
// clang-format on

const std::string Context3DTextureFormat::BGRA = "bgra";
// The value carries the bit layout that the constant's name leaves out: `BGRA_PACKED` is
// "bgraPacked4444", and "bgraPacked" alone would not parse.
const std::string Context3DTextureFormat::BGRA_PACKED = "bgraPacked4444";
const std::string Context3DTextureFormat::BGR_PACKED = "bgrPacked565";
const std::string Context3DTextureFormat::COMPRESSED = "compressed";
const std::string Context3DTextureFormat::COMPRESSED_ALPHA = "compressedAlpha";
const std::string Context3DTextureFormat::RGBA_HALF_FLOAT = "rgbaHalfFloat";

// clang-format off
const ClassInfo& Context3DTextureFormat::staticClassInfo() {
  // The first argument of each line is the name scripts use, so renaming a C++ constant need not
  // change what scripts see.
  static const ClassInfo info = ClassBuilder<Context3DTextureFormat>("brindle.display3D.Context3DTextureFormat")
      .staticField("BGRA", &Context3DTextureFormat::BGRA)
      .staticField("BGRA_PACKED", &Context3DTextureFormat::BGRA_PACKED)
      .staticField("BGR_PACKED", &Context3DTextureFormat::BGR_PACKED)
      .staticField("COMPRESSED", &Context3DTextureFormat::COMPRESSED)
      .staticField("COMPRESSED_ALPHA", &Context3DTextureFormat::COMPRESSED_ALPHA)
      .staticField("RGBA_HALF_FLOAT", &Context3DTextureFormat::RGBA_HALF_FLOAT)
      .build();
  return info;
}
// clang-format on

const std::string Context3DVertexBufferFormat::BYTES_4 = "bytes4";
// The digit is the component count: "float3" becomes `VertexFormat::Float3`, for which
// `componentsOf` gives 3.
const std::string Context3DVertexBufferFormat::FLOAT_1 = "float1";
const std::string Context3DVertexBufferFormat::FLOAT_2 = "float2";
const std::string Context3DVertexBufferFormat::FLOAT_3 = "float3";
const std::string Context3DVertexBufferFormat::FLOAT_4 = "float4";

// clang-format off
const ClassInfo& Context3DVertexBufferFormat::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Context3DVertexBufferFormat>("brindle.display3D.Context3DVertexBufferFormat")
      .staticField("BYTES_4", &Context3DVertexBufferFormat::BYTES_4)
      .staticField("FLOAT_1", &Context3DVertexBufferFormat::FLOAT_1)
      .staticField("FLOAT_2", &Context3DVertexBufferFormat::FLOAT_2)
      .staticField("FLOAT_3", &Context3DVertexBufferFormat::FLOAT_3)
      .staticField("FLOAT_4", &Context3DVertexBufferFormat::FLOAT_4)
      .build();
  return info;
}
// clang-format on

const std::string Context3DMipFilter::MIPNONE = "mipnone";
// The "mip" prefix keeps these apart from the texture filter's "nearest" and "linear"; passing one
// kind where the other is expected raises an error.
const std::string Context3DMipFilter::MIPNEAREST = "mipnearest";
const std::string Context3DMipFilter::MIPLINEAR = "miplinear";

// clang-format off
const ClassInfo& Context3DMipFilter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Context3DMipFilter>("brindle.display3D.Context3DMipFilter")
      .staticField("MIPNONE", &Context3DMipFilter::MIPNONE)
      .staticField("MIPNEAREST", &Context3DMipFilter::MIPNEAREST)
      .staticField("MIPLINEAR", &Context3DMipFilter::MIPLINEAR)
      .build();
  return info;
}
// clang-format on

const std::string Context3DStencilAction::KEEP = "keep";
const std::string Context3DStencilAction::ZERO = "zero";
// "set" parses to `StencilAction::Replace`, which `glStencilOp` turns into `GL_REPLACE`: the
// reference value is written, not a fixed one.
const std::string Context3DStencilAction::SET = "set";
const std::string Context3DStencilAction::INCREMENT_SATURATE = "incrementSaturate";
const std::string Context3DStencilAction::DECREMENT_SATURATE = "decrementSaturate";
const std::string Context3DStencilAction::INVERT = "invert";
// Wrapping and saturating differ at the ends of the range: with 8 stencil bits, incrementing 255
// gives 0 here but stays 255 with "incrementSaturate".
const std::string Context3DStencilAction::INCREMENT_WRAP = "incrementWrap";
const std::string Context3DStencilAction::DECREMENT_WRAP = "decrementWrap";

// clang-format off
const ClassInfo& Context3DStencilAction::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Context3DStencilAction>("brindle.display3D.Context3DStencilAction")
      .staticField("KEEP", &Context3DStencilAction::KEEP)
      .staticField("ZERO", &Context3DStencilAction::ZERO)
      .staticField("SET", &Context3DStencilAction::SET)
      .staticField("INCREMENT_SATURATE", &Context3DStencilAction::INCREMENT_SATURATE)
      .staticField("DECREMENT_SATURATE", &Context3DStencilAction::DECREMENT_SATURATE)
      .staticField("INVERT", &Context3DStencilAction::INVERT)
      .staticField("INCREMENT_WRAP", &Context3DStencilAction::INCREMENT_WRAP)
      .staticField("DECREMENT_WRAP", &Context3DStencilAction::DECREMENT_WRAP)
      .build();
  return info;
}
// clang-format on

}  // namespace brindle::display3D
