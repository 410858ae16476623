#pragma once

#include <memory>
#include <string>

#include "core/Object.h"
#include "platform/display/media/ByteArray.h"

namespace brindle::display3D {

// Assembles AGAL source text into its bytecode (the format AGALProgram reads), which
// Program3D::upload takes. One instruction a line: `opcode destination, source1, source2`;
// `//` starts a comment. Registers: va, vc, vt, op (vertex), fc, ft, fs, oc, od (fragment),
// v (varying, both); a write mask (`.xyz`) on the destination, a swizzle (`.xxyw`, a short one
// repeats its last letter) on sources; `vc[vt0.x+4]` indexes the vertex constants; a sampler
// takes flags: `fs0 <2d, linear, repeat, miplinear>`.
class AGALMiniAssembler : public Object {
  BRINDLE_OBJECT
 public:
  explicit AGALMiniAssembler(bool debugging = false) : debugging(debugging) {}

  // `mode` is "vertex" or "fragment". Raises an Error naming the line and the fault when the
  // source does not assemble (and keeps the message in `error`).
  std::shared_ptr<display::ByteArray> assemble(const std::string& mode, const std::string& source, int version = 1,
                                               bool ignoreLimits = false);

  bool debugging;
  std::shared_ptr<display::ByteArray> agalcode;
  std::string error;
};

}  // namespace brindle::display3D
