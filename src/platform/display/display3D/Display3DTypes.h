#pragma once

#include <string>

#include "core/Value.h"

namespace brindle::display3D {

// The value sets of the GPU context. Scripts speak them as the strings of the Display3D
// constant classes ("float3", "repeat", ...) or, for faces, compare modes, blend factors and
// clear masks, as the numbers of the constant tables; the parse functions take either form
// and raise an error naming the argument for anything else.

enum class ProgramType { Vertex, Fragment };
enum class VertexFormat { Bytes4, Float1, Float2, Float3, Float4 };
enum class TextureFormat { Bgra, BgraPacked, BgrPacked, Compressed, CompressedAlpha, RgbaHalfFloat };
enum class WrapMode { Clamp, Repeat, ClampURepeatV, RepeatUClampV };
enum class TextureFilter { Nearest, Linear, Anisotropic2x, Anisotropic4x, Anisotropic8x, Anisotropic16x };
enum class MipFilter { None, Nearest, Linear };
enum class StencilAction { Keep, Zero, Replace, IncrementSaturate, DecrementSaturate, Invert, IncrementWrap, DecrementWrap };

// Context3DTriangleFace, Context3DCompareMode and Context3DClearMask values.
namespace TriangleFace { constexpr int BACK = 0, FRONT = 1, FRONT_AND_BACK = 2, NONE = 3; }
namespace CompareMode {
constexpr int ALWAYS = 0, EQUAL = 1, GREATER = 2, GREATER_EQUAL = 3, LESS = 4, LESS_EQUAL = 5, NEVER = 6,
              NOT_EQUAL = 7;
}
namespace ClearMask { constexpr int DEPTH = 0x100, STENCIL = 0x400, COLOR = 0x4000, ALL = 0x4500; }
// Context3DBlendFactor values are the OpenGL codes themselves (ZERO 0, ONE 1, SOURCE_COLOR
// 0x300 ... ONE_MINUS_DESTINATION_COLOR 0x307).

ProgramType parseProgramType(const Value& v);
VertexFormat parseVertexFormat(const Value& v);
TextureFormat parseTextureFormat(const Value& v);
WrapMode parseWrapMode(const Value& v);
TextureFilter parseTextureFilter(const Value& v);
MipFilter parseMipFilter(const Value& v);
StencilAction parseStencilAction(const Value& v);
int parseTriangleFace(const Value& v);
int parseCompareMode(const Value& v);
int parseBlendFactor(const Value& v);

// The OpenGL values.
unsigned glCompareFunc(int compareMode);
unsigned glStencilOp(StencilAction action);
bool isBlendFactor(int glCode);
int componentsOf(VertexFormat f);

}  // namespace brindle::display3D
