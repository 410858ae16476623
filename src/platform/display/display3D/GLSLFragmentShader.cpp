/*
 * Builds the class description on the first call, naming GLSLShader as the base and a constructor
 * that takes the source text.
 */
#include "platform/display/display3D/GLSLFragmentShader.h"

#include "core/ClassBuilder.h"

namespace brindle::display3D {

const ClassInfo& GLSLFragmentShader::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GLSLFragmentShader>("brindle.display3D.shaders.GLSLFragmentShader")
      .base<GLSLShader>()
      .constructor<std::string>()
      .build();
  return info;
}

}  // namespace brindle::display3D
