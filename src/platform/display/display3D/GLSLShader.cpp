/*
 * Describes the shader base class on the first call, with its source as a field and its stage
 * readable as "vertex" or "fragment"; no constructor is registered.
 */
#include "platform/display/display3D/GLSLShader.h"

#include "core/ClassBuilder.h"

namespace brindle::display3D {

const ClassInfo& GLSLShader::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GLSLShader>("brindle.display3D.shaders.GLSLShader")
      .field("source", &GLSLShader::source)
      .property("type", [](GLSLShader& s) { return std::string(s.stage() == Stage::Vertex ? "vertex" : "fragment"); })
      .build();
  return info;
}

}  // namespace brindle::display3D
