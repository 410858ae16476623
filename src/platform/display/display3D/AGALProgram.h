#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "platform/display/display3D/SamplerState.h"

namespace brindle::display3D {

// One AGAL shader read from its bytecode and turned into GLSL.
//
// The bytecode: a 7-byte header (0xA0, the version as a little-endian 32-bit number, 0xA1,
// the shader type: 0 vertex, 1 fragment), then 24-byte tokens: the opcode (32 bits), the
// destination (register number 16 bits, write mask 8 bits, register type 8 bits), and two
// 64-bit sources. A source is: register number 16 bits, indirect offset 8 bits, swizzle 8 bits
// (two bits a component, x lowest), register type 4 bits, 4 reserved, index register type 8
// bits, index component 2 bits, 13 reserved, and the indirect flag in the top bit. A sampler
// source (register type 5) is: register number 16 bits, level of detail bias 8 bits (signed,
// in eighths), 8 reserved, register type 4 bits, 4 reserved, 4 bits of format, dimension 4 bits
// (0 2D, 1 cube, 2 3D), special flags 4 bits, wrapping 4 bits (0 clamp, 1 repeat, 2
// clamp_u_repeat_v, 3 repeat_u_clamp_v), mip filter 4 bits (0 none, 1 nearest, 2 linear),
// filter 4 bits (0 nearest, 1 linear, 2..5 anisotropic 2x..16x).
//
// Register types: 0 attribute (va), 1 constant (vc, fc), 2 temporary (vt, ft), 3 output (op,
// oc), 4 varying (v), 5 sampler (fs), 6 depth output (od).
class AGALProgram {
 public:
  enum class Stage { Vertex, Fragment };
  struct Sampler {
    bool used = false;
    bool cube = false;
    SamplerState state;
  };
  static constexpr int MAX_VARYINGS = 10, MAX_SAMPLERS = 16, MAX_ATTRIBUTES = 16;

  // Reads the bytecode; raises an Error naming the token and the fault for anything that is
  // not a well-formed shader of `expected` type.
  static AGALProgram parse(const Bytes& code, Stage expected);

  // The GLSL source of this shader, declaring every varying in `varyings` (a bit a register;
  // both stages declare the same set so that they link).
  std::string glsl(const char* versionLine, bool es, uint32_t varyings) const;

  Stage stage = Stage::Vertex;
  int version = 1;
  uint32_t attributes = 0;  // va registers read
  uint32_t varyings = 0;    // v registers written or read
  int constants = 0;        // constant registers the shader may read (from 0)
  int temporaries = 0;
  bool writesDepth = false;
  Sampler samplers[MAX_SAMPLERS];

 private:
  struct Source {
    int number = 0, type = 0, swizzle = 0xE4, offset = 0, indexType = 0, indexSelect = 0;
    bool indirect = false;
  };
  struct Token {
    int opcode = 0;
    int destNumber = 0, destMask = 0xF, destType = 0;
    Source a, b;
    int sampler = -1;
  };
  std::string source(const Source& s) const;
  std::string registerName(int type, int number) const;
  std::string statement(const Token& t) const;

  std::vector<Token> tokens_;
};

}  // namespace brindle::display3D
