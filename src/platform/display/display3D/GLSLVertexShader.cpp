/*
 * Builds, once on the first call, the class description of the vertex shader: its name, its base
 * and a constructor from one string.
 */
#include "platform/display/display3D/GLSLVertexShader.h"

#include "core/ClassBuilder.h"

namespace brindle::display3D {

const ClassInfo& GLSLVertexShader::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GLSLVertexShader>("brindle.display3D.shaders.GLSLVertexShader")
      .base<GLSLShader>()
      .constructor<std::string>()
      .build();
  return info;
}

}  // namespace brindle::display3D
