/*
 * Turns script values into the GPU context's enums and integer codes, and some of those into
 * OpenGL values. Two templates do most of the parsing: one accepts names alone, the other names or
 * small whole numbers. Blend factors are parsed apart, as their codes are not one run from zero.
 * Input that no rule accepts ends in an Error quoting the value, while the OpenGL conversions
 * never throw and fall back to a fixed result.
 */
#include "platform/display/display3D/Display3DTypes.h"

#include <GL/glcorearb.h>

#include <array>
#include <string_view>
#include <utility>

#include "core/Error.h"

namespace brindle::display3D {

namespace {

// Scans the table for an exact, case-sensitive match. A value that is not a string skips the scan
// and reaches the same throw as an unknown name.
template <class E, size_t N>
E parseName(const Value& v, const std::array<std::pair<std::string_view, E>, N>& names, const char* what) {
  if (v.isString()) {
    const std::string& s = v.str();
    for (const auto& [name, value] : names) {
      if (s == name) return value;
    }
  }
  throw Error(std::string("Unknown ") + what + ": " + v.toString());
}

// Accepts a name from the table or a whole number from 0 to `count` - 1. `count` is given apart
// from the table size, and numbers are returned without looking at the table, so the codes must
// fill that range without gaps.
template <size_t N>
int parseNumber(const Value& v, const std::array<std::pair<std::string_view, int>, N>& names, int count,
                const char* what) {
  if (v.isNumber()) {
    double d = v.toFloat();
    // The range tests run first, so the cast sees only values that fit an int; NaN fails them too.
    // With `count` 8, 4 is returned as 4, while 2.5 truncates to 2, differs from it and falls
    // through to the throw.
    if (d >= 0 && d < count && d == static_cast<int>(d)) return static_cast<int>(d);
  } else if (v.isString()) {
    const std::string& s = v.str();
    for (const auto& [name, value] : names) {
      if (s == name) return value;
    }
  }
  throw Error(std::string("Unknown ") + what + ": " + v.toString());
}

}  // namespace

ProgramType parseProgramType(const Value& v) {
  // The table is a compile-time constant, so parsing does not depend on the string constants
  // having been initialized.
  static constexpr std::array<std::pair<std::string_view, ProgramType>, 2> names{
      {{"vertex", ProgramType::Vertex}, {"fragment", ProgramType::Fragment}}};
  return parseName(v, names, "program type");
}

VertexFormat parseVertexFormat(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, VertexFormat>, 5> names{
      {{"bytes4", VertexFormat::Bytes4}, {"float1", VertexFormat::Float1}, {"float2", VertexFormat::Float2},
       {"float3", VertexFormat::Float3}, {"float4", VertexFormat::Float4}}};
  return parseName(v, names, "vertex buffer format");
}

TextureFormat parseTextureFormat(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, TextureFormat>, 6> names{
      {{"bgra", TextureFormat::Bgra}, {"bgraPacked4444", TextureFormat::BgraPacked},
       {"bgrPacked565", TextureFormat::BgrPacked}, {"compressed", TextureFormat::Compressed},
       {"compressedAlpha", TextureFormat::CompressedAlpha}, {"rgbaHalfFloat", TextureFormat::RgbaHalfFloat}}};
  // Null selects the default format. Without this line it would reach `parseName` and raise an
  // error, as it does for wrap modes and filters.
  if (v.isNull()) return TextureFormat::Bgra;
  return parseName(v, names, "texture format");
}

WrapMode parseWrapMode(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, WrapMode>, 4> names{
      {{"clamp", WrapMode::Clamp}, {"repeat", WrapMode::Repeat}, {"clamp_u_repeat_v", WrapMode::ClampURepeatV},
       {"repeat_u_clamp_v", WrapMode::RepeatUClampV}}};
  return parseName(v, names, "wrap mode");
}

TextureFilter parseTextureFilter(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, TextureFilter>, 6> names{
      {{"nearest", TextureFilter::Nearest}, {"linear", TextureFilter::Linear},
       {"anisotropic2x", TextureFilter::Anisotropic2x}, {"anisotropic4x", TextureFilter::Anisotropic4x},
       {"anisotropic8x", TextureFilter::Anisotropic8x}, {"anisotropic16x", TextureFilter::Anisotropic16x}}};
  return parseName(v, names, "texture filter");
}

MipFilter parseMipFilter(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, MipFilter>, 3> names{
      {{"mipnone", MipFilter::None}, {"mipnearest", MipFilter::Nearest}, {"miplinear", MipFilter::Linear}}};
  return parseName(v, names, "mip filter");
}

StencilAction parseStencilAction(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, StencilAction>, 8> names{
      {{"keep", StencilAction::Keep}, {"zero", StencilAction::Zero}, {"set", StencilAction::Replace},
       {"incrementSaturate", StencilAction::IncrementSaturate},
       {"decrementSaturate", StencilAction::DecrementSaturate}, {"invert", StencilAction::Invert},
       {"incrementWrap", StencilAction::IncrementWrap}, {"decrementWrap", StencilAction::DecrementWrap}}};
  // Null means leaving the stencil value as it is, the same default as in `setStencilActions`.
  if (v.isNull()) return StencilAction::Keep;
  return parseName(v, names, "stencil action");
}

int parseTriangleFace(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, int>, 4> names{
      {{"back", TriangleFace::BACK}, {"front", TriangleFace::FRONT},
       {"frontAndBack", TriangleFace::FRONT_AND_BACK}, {"none", TriangleFace::NONE}}};
  // The 4 covers the codes 0 to 3, so 3 and "none" give the same result.
  return parseNumber(v, names, 4, "triangle face");
}

int parseCompareMode(const Value& v) {
  static constexpr std::array<std::pair<std::string_view, int>, 8> names{
      {{"always", CompareMode::ALWAYS}, {"equal", CompareMode::EQUAL}, {"greater", CompareMode::GREATER},
       {"greaterEqual", CompareMode::GREATER_EQUAL}, {"less", CompareMode::LESS},
       {"lessEqual", CompareMode::LESS_EQUAL}, {"never", CompareMode::NEVER}, {"notEqual", CompareMode::NOT_EQUAL}}};
  return parseNumber(v, names, 8, "compare mode");
}

int parseBlendFactor(const Value& v) {
  // The codes jump from 1 to 0x300, so the 0 to `count` - 1 check of `parseNumber` would not fit
  // them.
  static constexpr std::array<std::pair<std::string_view, int>, 10> names{
      {{"zero", 0}, {"one", 1}, {"sourceColor", 0x300}, {"oneMinusSourceColor", 0x301}, {"sourceAlpha", 0x302},
       {"oneMinusSourceAlpha", 0x303}, {"destinationAlpha", 0x304}, {"oneMinusDestinationAlpha", 0x305},
       {"destinationColor", 0x306}, {"oneMinusDestinationColor", 0x307}}};
  // A number passes if it is whole and a known code: 770 (0x302) is returned as source alpha,
  // while 2 and 770.5 go on to the throw.
  if (v.isNumber() && v.toFloat() == static_cast<int>(v.toFloat()) && isBlendFactor(static_cast<int>(v.toFloat())))
    return static_cast<int>(v.toFloat());
  if (v.isString()) {
    for (const auto& [name, value] : names) {
      if (v.str() == name) return value;
    }
  }
  throw Error("Unknown blend factor: " + v.toString());
}

unsigned glCompareFunc(int mode) {
  // Indexed by the CompareMode value, so the order must follow those constants: `LESS` is 4 and
  // `funcs[4]` is `GL_LESS`.
  static constexpr GLenum funcs[] = {GL_ALWAYS, GL_EQUAL, GL_GREATER, GL_GEQUAL,
                                     GL_LESS,   GL_LEQUAL, GL_NEVER,  GL_NOTEQUAL};
  // A mode outside the table becomes `GL_ALWAYS`, which lets every fragment pass the test.
  return mode >= 0 && mode < 8 ? funcs[mode] : GL_ALWAYS;
}

unsigned glStencilOp(StencilAction a) {
  switch (a) {
    case StencilAction::Keep: return GL_KEEP;
    case StencilAction::Zero: return GL_ZERO;
    case StencilAction::Replace: return GL_REPLACE;
    // `GL_INCR` and `GL_DECR` clamp at the ends of the stencil range; the wrapping forms have
    // codes of their own.
    case StencilAction::IncrementSaturate: return GL_INCR;
    case StencilAction::DecrementSaturate: return GL_DECR;
    case StencilAction::Invert: return GL_INVERT;
    case StencilAction::IncrementWrap: return GL_INCR_WRAP;
    case StencilAction::DecrementWrap: return GL_DECR_WRAP;
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return GL_KEEP;
}

// The range ends at 0x307, so OpenGL's `GL_SRC_ALPHA_SATURATE` (0x308) is not accepted.
bool isBlendFactor(int code) { return code == 0 || code == 1 || (code >= 0x300 && code <= 0x307); }

// Counts components, not bytes: `Bytes4` and `Float4` both give 4, so a caller must look at the
// format itself for the component type.
int componentsOf(VertexFormat f) {
  switch (f) {
    case VertexFormat::Bytes4: return 4;
    case VertexFormat::Float1: return 1;
    case VertexFormat::Float2: return 2;
    case VertexFormat::Float3: return 3;
    case VertexFormat::Float4: return 4;
  }
  return 4;
}

}  // namespace brindle::display3D
