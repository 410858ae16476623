#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "platform/display/display3D/Resource3D.h"
#include "platform/display/display3D/SamplerState.h"

namespace brindle::display3D {

// A linked vertex and fragment shader pair. Made by Context3D::createProgram, filled by
// `upload` with AGAL bytecode (which is translated to GLSL) or by `uploadGLSL` with GLSL.
//
// Both kinds meet the context through the same registers: vertex attribute n is the input
// `va<n>` (location n), the constants set with setProgramConstantsFrom* are the uniform arrays
// `vec4 vc[...]` (vertex) and `vec4 fc[...]` (fragment), and texture sampler n is the uniform
// `fs<n>` (texture unit n). GLSL may name its inputs, uniforms and samplers freely besides;
// GLSLProgram reaches those by name.
//
// The context's clip space is that of the Flash-like framework: y up is the top of the
// target, and AGAL's depth runs 0..1 (GLSL shaders keep OpenGL's -1..1). Front faces run
// clockwise on the target.
class Program3D : public Resource3D {
  BRINDLE_OBJECT
 public:
  ~Program3D() override { releaseOnDestruction(); }
  explicit Program3D(Context3D& context);

  // AGAL bytecode of each stage (as AGALMiniAssembler makes it). Bad bytecode, and GLSL that
  // the driver refuses, raise an Error with the cause (the driver's log); the program then
  // keeps what it had.
  void upload(const Bytes& vertexProgram, const Bytes& fragmentProgram);
  // GLSL sources. Without a `#version` line they are taken as GLSL of OpenGL ES 2 style
  // (attribute, varying, gl_FragColor, texture2D) as well as of 3.30 style, and get the
  // context's version line.
  void uploadGLSL(const std::string& vertexSource, const std::string& fragmentSource);

  bool linked() const { return program_ != 0; }
  unsigned glName() const { return program_; }

  // Name lookups for GLSL programs: -1 when the program has no such active input or uniform.
  int attributeLocation(const std::string& name) const;
  int uniformLocation(const std::string& name) const;
  // The texture unit of the sampler uniform `name`, -1 when there is none.
  int samplerUnit(const std::string& name) const;
  // The OpenGL type and array size of the uniform `name` (0 when there is none).
  unsigned uniformType(const std::string& name) const;
  int uniformSize(const std::string& name) const;

  // What a draw needs (read by Context3D).
  struct Binding {
    uint32_t attributes = 0;   // inputs read, a bit per location
    // The uniform location of each register of `vc` and `fc` (empty when unused).
    std::vector<int> vcLocations, fcLocations;
    uint32_t samplers = 0;     // units read
    uint32_t cubeSamplers = 0; // of those, the cubes
    uint32_t agalSamplerState = 0;  // units whose state comes from the AGAL code
    SamplerState samplerState[16];
    // The location of the vertex stage's clip-space y factor, and the value it holds.
    int clipYLocation = -1;
    float clipY = -1.0f;
    // The constant versions last written into this program's uniforms, and the context's
    // clock of each bank when they were: an unchanged clock means nothing to send.
    std::vector<uint64_t> vcSynced, fcSynced;
    uint64_t vcClock = 0, fcClock = 0;
    const void* syncedBy = nullptr;  // the context whose constants those are
  };
  Binding& binding() { return binding_; }

 protected:
  void releaseGL() override;
  const char* kind() const override { return "Program3D"; }

 private:
  unsigned link(const std::string& vertex, const std::string& fragment);
  void adopt(unsigned program, Binding binding);

  unsigned program_ = 0;
  Binding binding_;
  struct Named {
    std::string name;
    int location;
    unsigned type = 0;
    int size = 1;
  };
  std::vector<Named> attributes_, uniforms_, samplers_;
};

using Program3DPtr = std::shared_ptr<Program3D>;

}  // namespace brindle::display3D
