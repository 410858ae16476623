/*
 * Turns a pair of shaders into a linked OpenGL program and works out what a draw must feed it.
 * AGAL bytecode is translated to GLSL, and GLSL text goes through `prepare`; both then meet in
 * `link`, which compiles and links, and in `adopt`, which lists the active inputs and uniforms.
 * `adopt` fills the `Binding` read by the context and the name tables behind the lookup methods.
 * The former program is replaced only at the end of `adopt`, so a compile or link error leaves it
 * in use.
 */
#include "platform/display/display3D/Program3D.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "platform/display/display3D/TypedMethod.h"
#include "core/Error.h"
#include "platform/display/display3D/AGALProgram.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display3D {

namespace {

// The reported length includes the closing zero and may be 0, so the string gets at least one
// character and is then cut at the first zero. Trailing newlines and spaces go because the log
// ends an error message.
std::string shaderLog(const GLFunctions& gl, GLuint shader) {
  GLint length = 0;
  gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  gl.GetShaderInfoLog(shader, length, nullptr, log.data());
  log.resize(std::char_traits<char>::length(log.c_str()));
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
  return log;
}

std::string programLog(const GLFunctions& gl, GLuint program) {
  GLint length = 0;
  gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  gl.GetProgramInfoLog(program, length, nullptr, log.data());
  log.resize(std::char_traits<char>::length(log.c_str()));
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
  return log;
}

// Only blanks and line breaks may stand before the directive for it to count.
bool hasVersionLine(const std::string& source) {
  size_t p = source.find_first_not_of(" \t\r\n");
  return p != std::string::npos && source.compare(p, 8, "#version") == 0;
}

// GLSL as a script writes it: without a version line it may be in OpenGL ES 2 style, which
// these definitions carry over to the context's GLSL. The vertex stage's `main` is wrapped to
// turn the framework's clip space (y up is the target's top row) into OpenGL's: `brindle_clipY`
// is -1 for targets stored top row first, 1 when the context draws into the window itself.
std::string prepare(const GLDevice& device, const std::string& source, bool fragment) {
  std::string out;
  std::string body = source;
  // GLSL wants the version directive ahead of other code, so the caller's line is lifted out and
  // the additions go after it. Such a source gets none of the ES 2 definitions below.
  if (hasVersionLine(source)) {
    size_t p = source.find_first_not_of(" \t\r\n");
    size_t end = source.find('\n', p);
    out = source.substr(p, end == std::string::npos ? std::string::npos : end - p) + "\n";
    body = end == std::string::npos ? "" : source.substr(end + 1);
  } else {
    out = device.glslVersion();
    // GLSL ES has no default float precision in fragment shaders, so one without its own precision
    // statement would not compile.
    if (device.isES()) out += "precision highp float;\n";
    out += "#define texture2D texture\n#define textureCube texture\n";
    if (fragment) {
      out += "#define varying in\n";
      // The output is declared only when the old name occurs, so that a shader declaring its own
      // output is not given a second one.
      if (source.find("gl_FragColor") != std::string::npos) {
        out += "out vec4 brindle_FragColor;\n#define gl_FragColor brindle_FragColor\n";
      }
    } else {
      out += "#define attribute in\n#define varying out\n";
    }
  }
  if (fragment) return out + "#line 1\n" + body;
  // The macro renames the caller's `main` and is undone before the real `main` follows, which
  // calls it and then scales y: with a factor of -1, y 0.5 becomes -0.5. The `#line` directive
  // restarts the driver's line count at the body, so that the added lines do not shift the numbers
  // in its log.
  return out + "#define main brindle_main\n#line 1\n" + body +
         "\n#undef main\nuniform float brindle_clipY;\n"
         "void main() { brindle_main(); gl_Position.y *= brindle_clipY; }\n";
}

}  // namespace

const ClassInfo& Program3D::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Program3D>("brindle.display3D.Program3D")
          .base<Resource3D>()
          .method("upload",
                  typedMethod<Program3D>([](Program3D& p, const Value& vertex, const Value& fragment) {
                    // Only two strings select GLSL; any other pair is treated as byte arrays, and
                    // both must be present.
                    if (vertex.isString() && fragment.isString()) {
                      p.uploadGLSL(vertex.str(), fragment.str());
                      return;
                    }
                    BytesPtr v = vertex.bytes(), f = fragment.bytes();
                    if (!v || !f) throw Error("Program3D.upload: two byte arrays of AGAL code (or two GLSL texts) expected");
                    p.upload(*v, *f);
                  }))
          .method("uploadGLSL", &Program3D::uploadGLSL)
          .build();
  return info;
}

Program3D::Program3D(Context3D& context) : Resource3D(context) {}

void Program3D::releaseGL() {
  if (program_) GLDevice::current()->gl().DeleteProgram(program_);
  program_ = 0;
}

// Returns a new program name that the caller owns, and leaves `program_` alone. On a compile or
// link failure it deletes the objects made so far and throws with the driver's log.
unsigned Program3D::link(const std::string& vertex, const std::string& fragment) {
  GLDevice& device = owner("Program3D.upload").device("Program3D.upload");
  const GLFunctions& gl = device.gl();
  // Clears errors left by earlier calls, so that the check at the end does not blame them on this
  // upload.
  device.drain();
  auto compile = [&](GLenum type, const std::string& text) {
    GLuint shader = gl.CreateShader(type);
    const char* src = text.c_str();
    gl.ShaderSource(shader, 1, &src, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      std::string log = shaderLog(gl, shader);
      gl.DeleteShader(shader);
      device.drain();
      throw Error(std::string(type == GL_VERTEX_SHADER ? "The vertex shader" : "The fragment shader") +
                  " does not compile: " + log);
    }
    return shader;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = 0;
  try {
    fs = compile(GL_FRAGMENT_SHADER, fragment);
  } catch (...) {
    // The vertex shader has already compiled and would leak if the fragment shader's error simply
    // passed through.
    gl.DeleteShader(vs);
    throw;
  }
  GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vs);
  gl.AttachShader(program, fs);
  // Locations given by name take effect at the next link, so this has to come before it. `va3`
  // lands on location 3; inputs with other names get theirs from the linker.
  for (int n = 0; n < Context3D::MAX_ATTRIBUTES; ++n) {
    gl.BindAttribLocation(program, static_cast<GLuint>(n), ("va" + std::to_string(n)).c_str());
  }
  gl.LinkProgram(program);
  // A shader still attached is only marked for deletion and goes with the program, so both can be
  // let go here whether or not the link worked.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  GLint ok = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::string log = programLog(gl, program);
    gl.DeleteProgram(program);
    device.drain();
    throw Error("The program does not link: " + log);
  }
  device.check("Program3D.upload");
  return program;
}

// Takes over a freshly linked program. The caller passes a `Binding` that holds at most the AGAL
// sampler states; the remaining fields are worked out here from what the driver reports as active.
// Inputs and uniforms that the linker dropped are not reported and so do not appear.
void Program3D::adopt(unsigned program, Binding binding) {
  Context3D& context = owner("Program3D.upload");
  const GLFunctions& gl = context.device("Program3D.upload").gl();
  attributes_.clear();
  uniforms_.clear();
  samplers_.clear();
  GLint count = 0;
  binding.attributes = 0;
  // Every input the program reads must be fed at a draw.
  gl.GetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint i = 0; i < count; ++i) {
    char buffer[256];
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    gl.GetActiveAttrib(program, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
    GLint location = gl.GetAttribLocation(program, buffer);
    if (location >= 0 && location < Context3D::MAX_ATTRIBUTES) {
      // One bit per location: inputs at 0 and 2 give the mask 5.
      binding.attributes |= 1u << location;
      attributes_.push_back({std::string(buffer, static_cast<size_t>(length)), location});
    }
  }
  // The `Uniform1i` and `Uniform1f` calls below write to the program in use, so it has to be made
  // current first.
  gl.UseProgram(program);
  gl.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  int nextUnit = Context3D::MAX_SAMPLERS - 1;
  binding.vcLocations.clear();
  binding.fcLocations.clear();
  for (GLint i = 0; i < count; ++i) {
    char buffer[256];
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    gl.GetActiveUniform(program, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
    std::string name(buffer, static_cast<size_t>(length));
    // Drivers report an array by its first element, such as `vc[0]`; the suffix is cut so that the
    // comparisons below and later lookups work with the plain name.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
    GLint location = gl.GetUniformLocation(program, name.c_str());
    if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) {
      int unit = -1;
      // `fs3` asks for unit 3, while `fsColor` is an ordinary name. The length test keeps out a
      // bare `fs`, which has no digits to convert. A number past the last unit falls back to a
      // free one.
      if (name.size() >= 3 && name.compare(0, 2, "fs") == 0 && name.find_first_not_of("0123456789", 2) == std::string::npos) {
        unit = std::stoi(name.substr(2));
        if (unit >= Context3D::MAX_SAMPLERS) unit = -1;
      }
      // Freely named samplers take units from the highest downwards, skipping those already taken,
      // which keeps them away from the low numbers that `fs<n>` names usually use.
      if (unit < 0) {
        while (nextUnit >= 0 && (binding.samplers >> nextUnit & 1)) --nextUnit;
        unit = nextUnit--;
      }
      if (unit < 0) continue;
      gl.Uniform1i(location, unit);
      binding.samplers |= 1u << unit;
      if (type == GL_SAMPLER_CUBE) binding.cubeSamplers |= 1u << unit;
      samplers_.push_back({name, unit});
      continue;
    }
    if (name == "brindle_clipY") {
      binding.clipYLocation = location;
      // The uniform and the remembered `clipY` are set to the same value, so a later comparison
      // with the remembered one holds true.
      gl.Uniform1f(location, -1.0f);
      binding.clipY = -1.0f;
      continue;
    }
    // Looks up a location for each register up to the active size: a size of 4 asks for `vc[0]` to
    // `vc[3]`. A `vc` or `fc` of another type is kept as an ordinary named uniform.
    if ((name == "vc" || name == "fc") && type == GL_FLOAT_VEC4) {
      std::vector<int>& locations = name == "vc" ? binding.vcLocations : binding.fcLocations;
      for (int r = 0; r < size; ++r) {
        locations.push_back(gl.GetUniformLocation(program, (name + "[" + std::to_string(r) + "]").c_str()));
      }
      continue;
    }
    uniforms_.push_back({name, location, type, size});
  }
  // One version per register found, starting at 0 because no constants have been written into this
  // new program yet.
  binding.vcSynced.assign(binding.vcLocations.size(), 0);
  binding.fcSynced.assign(binding.fcLocations.size(), 0);
  // `UseProgram` above changed the current program without the context's knowledge.
  context.invalidateBindings();
  context.device("Program3D.upload").check("Program3D.upload");
  if (program_) gl.DeleteProgram(program_);
  program_ = program;
  binding_ = std::move(binding);
}

void Program3D::upload(const Bytes& vertexProgram, const Bytes& fragmentProgram) {
  Context3D& context = owner("Program3D.upload");
  GLDevice& device = context.device("Program3D.upload");
  AGALProgram vertex = AGALProgram::parse(vertexProgram, AGALProgram::Stage::Vertex);
  AGALProgram fragment = AGALProgram::parse(fragmentProgram, AGALProgram::Stage::Fragment);
  // Both stages are generated from the union of their varyings, so that their declarations match
  // at the link. If the vertex code has bits 0 and 1 and the fragment code only bit 0, both get 3.
  uint32_t varyings = vertex.varyings | fragment.varyings;
  unsigned program = link(vertex.glsl(device.glslVersion(), device.isES(), varyings),
                          fragment.glsl(device.glslVersion(), device.isES(), varyings));
  Binding binding;
  // The sampler states come from the fragment code alone; bit n marks that `samplerState[n]` was
  // set by it.
  for (int n = 0; n < AGALProgram::MAX_SAMPLERS; ++n) {
    if (!fragment.samplers[n].used) continue;
    binding.agalSamplerState |= 1u << n;
    binding.samplerState[n] = fragment.samplers[n].state;
  }
  adopt(program, std::move(binding));
}

// The empty `Binding` leaves `agalSamplerState` at 0, as GLSL text carries no sampler states.
void Program3D::uploadGLSL(const std::string& vertexSource, const std::string& fragmentSource) {
  Context3D& context = owner("Program3D.uploadGLSL");
  GLDevice& device = context.device("Program3D.uploadGLSL");
  unsigned program = link(prepare(device, vertexSource, false), prepare(device, fragmentSource, true));
  adopt(program, Binding());
}

int Program3D::attributeLocation(const std::string& name) const {
  for (const Named& n : attributes_) {
    if (n.name == name) return n.location;
  }
  return -1;
}

// Finds only uniforms that `adopt` did not handle itself: samplers, `brindle_clipY` and the `vec4`
// arrays `vc` and `fc` give -1. Array names are stored without `[0]`.
int Program3D::uniformLocation(const std::string& name) const {
  for (const Named& n : uniforms_) {
    if (n.name == name) return n.location;
  }
  return -1;
}

// In this table the `location` field holds the texture unit, not a uniform location.
int Program3D::samplerUnit(const std::string& name) const {
  for (const Named& n : samplers_) {
    if (n.name == name) return n.location;
  }
  return -1;
}

}  // namespace brindle::display3D

namespace brindle::display3D {

unsigned Program3D::uniformType(const std::string& name) const {
  for (const Named& n : uniforms_) {
    if (n.name == name) return n.type;
  }
  return 0;
}

// Gives 1 for a uniform that is not an array, and the active element count for an array.
int Program3D::uniformSize(const std::string& name) const {
  for (const Named& n : uniforms_) {
    if (n.name == name) return n.size;
  }
  return 0;
}

}  // namespace brindle::display3D
