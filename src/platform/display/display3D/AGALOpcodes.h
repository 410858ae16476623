#pragma once

#include <string_view>

namespace brindle::display3D {

// The AGAL instruction set as the assembler and the translator share it.
struct AGALOpcode {
  std::string_view name;
  int code;
  bool hasDestination;
  int sources;
  bool fragmentOnly;
  bool sampler;  // the second source is a sampler
  int minVersion;
};

// The instruction of `code` or `name`; null when there is none.
const AGALOpcode* agalOpcode(int code);
const AGALOpcode* agalOpcode(std::string_view name);

// Register types in the bytecode.
namespace AGALRegister {
constexpr int ATTRIBUTE = 0, CONSTANT = 1, TEMPORARY = 2, OUTPUT = 3, VARYING = 4, SAMPLER = 5, DEPTH = 6;
}

// How many registers of `type` a shader of `version` may use in the vertex or fragment stage
// (0: the stage has none).
int agalRegisterLimit(int type, bool fragment, int version);

}  // namespace brindle::display3D
