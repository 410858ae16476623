/*
 * Turns AGAL bytecode into GLSL in two steps. `parse` checks the header and then token after
 * token, throws at the first fault, and gathers on the way what the program uses: registers,
 * samplers, the depth output. `glsl` writes the declarations from that gathered state and then one
 * line per stored token, through `statement`, `source` and `registerName`. The writers do not
 * check registers or flags again, so they depend on what `parse` has accepted. The names
 * `registerName` makes must also match the declarations `glsl` writes.
 */
#include "platform/display/display3D/AGALProgram.h"

#include <algorithm>

#include "core/Error.h"
#include "platform/display/display3D/AGALOpcodes.h"

namespace brindle::display3D {

namespace {

// Assembles the number byte by byte, so neither the host's byte order nor the alignment of `p`
// matters. The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as an
// int, would reach the sign bit.
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The first four bytes are the low half, so bit 32 of the result is bit 0 of `p[4]`. The field
// shifts in `parse` count from there.
uint64_t u64(const uint8_t* p) { return static_cast<uint64_t>(u32(p)) | static_cast<uint64_t>(u32(p + 4)) << 32; }

constexpr char kComponents[] = "xyzw";

// `token` is the index of the instruction counted from 0, not a byte offset.
std::string fail(const char* stage, size_t token, const std::string& what) {
  return std::string("AGAL ") + stage + " program, token " + std::to_string(token) + ": " + what;
}

}  // namespace

// Fills a local program and returns it at the end, so a fault found midway leaves the caller with
// no half-read program.
AGALProgram AGALProgram::parse(const Bytes& code, Stage expected) {
  const char* stageName = expected == Stage::Vertex ? "vertex" : "fragment";
  const std::vector<uint8_t>& d = code.data();
  // The size is tested first: the header bytes up to `d[6]` may be read once it is known to be at
  // least 7.
  if (d.size() < 7 || d[0] != 0xA0 || d[5] != 0xA1) {
    throw Error(std::string("AGAL ") + stageName + " program: not AGAL bytecode (the header is missing)");
  }
  AGALProgram p;
  p.stage = expected;
  // A version too large for an int turns negative in the cast and is caught by the `< 1` test.
  p.version = static_cast<int>(u32(&d[1]));
  if (p.version < 1 || p.version > 3) {
    throw Error(std::string("AGAL ") + stageName + " program: version " + std::to_string(p.version) +
                " is not supported");
  }
  if (d[6] != (expected == Stage::Vertex ? 0 : 1)) {
    throw Error(std::string("AGAL ") + stageName + " program: the bytecode is of a " +
                (d[6] == 0 ? "vertex" : d[6] == 1 ? "fragment" : "unknown") + " program");
  }
  // After the 7 header bytes the body must divide into 24-byte tokens: 55 bytes hold two, 56 leave
  // one byte over and are refused. This keeps the reads in the loop below inside the data.
  if ((d.size() - 7) % 24 != 0) {
    throw Error(std::string("AGAL ") + stageName + " program: the bytecode ends inside a token");
  }
  bool fragment = expected == Stage::Fragment;
  size_t count = (d.size() - 7) / 24;
  if (count == 0) throw Error(std::string("AGAL ") + stageName + " program: no instructions");
  // Counts the ifs still open; it has to be back at 0 after the last token, or the GLSL braces
  // would not match.
  int depth = 0;
  bool wroteOutput = false;
  // A limit of 0 means this stage or version has no such register, which gets its own message.
  // Otherwise the number must lie below the limit. Shifts, array indexes and declarations further
  // down rely on this check having run.
  auto checkRegister = [&](size_t i, int type, int number, const char* role) {
    int limit = agalRegisterLimit(type, fragment, p.version);
    if (limit == 0) throw Error(fail(stageName, i, std::string(role) + " register type " + std::to_string(type) + " is not allowed here"));
    if (number < 0 || number >= limit) {
      throw Error(fail(stageName, i, std::string(role) + " register " + std::to_string(number) + " is past the limit of " +
                                         std::to_string(limit)));
    }
  };
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* t = &d[7 + i * 24];
    Token token;
    token.opcode = static_cast<int>(u32(t));
    const AGALOpcode* op = agalOpcode(token.opcode);
    if (!op) throw Error(fail(stageName, i, "unknown opcode " + std::to_string(token.opcode)));
    if (op->fragmentOnly && !fragment) throw Error(fail(stageName, i, std::string(op->name) + " is for fragment programs only"));
    if (op->minVersion > p.version) {
      throw Error(fail(stageName, i, std::string(op->name) + " needs AGAL version " + std::to_string(op->minVersion)));
    }
    // Instructions without a destination, such as `kil` and the ifs, skip these four bytes
    // whatever they hold.
    if (op->hasDestination) {
      token.destNumber = t[4] | t[5] << 8;
      token.destMask = t[6] & 0xF;
      token.destType = t[7] & 0xF;
      // With no component to write, `statement` would produce a destination with nothing after its
      // dot, which is not GLSL.
      if (token.destMask == 0) throw Error(fail(stageName, i, "the write mask is empty"));
      bool allowed = token.destType == AGALRegister::TEMPORARY || token.destType == AGALRegister::OUTPUT ||
                     (!fragment && token.destType == AGALRegister::VARYING) ||
                     (fragment && token.destType == AGALRegister::DEPTH);
      if (!allowed) throw Error(fail(stageName, i, "register type " + std::to_string(token.destType) + " cannot be written"));
      checkRegister(i, token.destType, token.destNumber, "destination");
      // Keeps the highest number plus one, since `glsl` declares temporaries from 0 upwards: a
      // program that writes ft5 alone gets ft0 to ft5.
      if (token.destType == AGALRegister::TEMPORARY) p.temporaries = std::max(p.temporaries, token.destNumber + 1);
      if (token.destType == AGALRegister::VARYING) p.varyings |= 1u << token.destNumber;
      if (token.destType == AGALRegister::OUTPUT) wroteOutput = true;
      if (token.destType == AGALRegister::DEPTH) p.writesDepth = true;
    }
    Source* sources[2] = {&token.a, &token.b};
    // The first source is in bytes 8 to 15 of the token, the second in bytes 16 to 23.
    for (int s = 0; s < op->sources; ++s) {
      uint64_t v = u64(t + 8 + s * 8);
      // A sampler has its own bit layout, so it is decoded here and `continue` skips the ordinary
      // source below. `token.b` keeps its defaults and the register goes into `token.sampler`.
      if (s == 1 && op->sampler) {
        int type = static_cast<int>((v >> 32) & 0xF);
        if (type != AGALRegister::SAMPLER) throw Error(fail(stageName, i, "tex needs a sampler (fs) as its second source"));
        int n = static_cast<int>(v & 0xFFFF);
        checkRegister(i, AGALRegister::SAMPLER, n, "sampler");
        int dimension = static_cast<int>((v >> 44) & 0xF);
        if (dimension > 1) throw Error(fail(stageName, i, "3D textures are not supported"));
        int wrap = static_cast<int>((v >> 52) & 0xF), mip = static_cast<int>((v >> 56) & 0xF),
            filter = static_cast<int>((v >> 60) & 0xF);
        if (wrap > 3 || mip > 2 || filter > 5) throw Error(fail(stageName, i, "bad sampler flags"));
        Sampler& sampler = p.samplers[n];
        bool cube = dimension == 1;
        // A register gets one GLSL declaration, either sampler2D or samplerCube, so two
        // instructions cannot use it as both.
        if (sampler.used && sampler.cube != cube) throw Error(fail(stageName, i, "fs" + std::to_string(n) + " is used as 2D and as a cube"));
        sampler.used = true;
        sampler.cube = cube;
        // The flags are kept by register, not by instruction: when several `tex` name the same fs
        // register, those of the last one stand. The numbers are cast straight to the enums, so
        // the enumerators have to keep the bytecode's numbering.
        sampler.state.wrap = static_cast<WrapMode>(wrap);
        sampler.state.mip = static_cast<MipFilter>(mip);
        sampler.state.filter = static_cast<TextureFilter>(filter);
        // The byte is signed and counts eighths: 0x04 gives 0.5, 0xF8 is -8 and gives -1.0.
        sampler.state.lodBias = static_cast<float>(static_cast<int8_t>((v >> 16) & 0xFF)) / 8.0f;
        token.sampler = n;
        continue;
      }
      Source& src = *sources[s];
      src.number = static_cast<int>(v & 0xFFFF);
      src.offset = static_cast<int>((v >> 16) & 0xFF);
      src.swizzle = static_cast<int>((v >> 24) & 0xFF);
      src.type = static_cast<int>((v >> 32) & 0xF);
      src.indexType = static_cast<int>((v >> 40) & 0xF);
      src.indexSelect = static_cast<int>((v >> 48) & 0x3);
      src.indirect = (v >> 63) != 0;
      bool readable = src.type == AGALRegister::CONSTANT || src.type == AGALRegister::TEMPORARY ||
                      (!fragment && src.type == AGALRegister::ATTRIBUTE) ||
                      (fragment && src.type == AGALRegister::VARYING);
      if (!readable) throw Error(fail(stageName, i, "register type " + std::to_string(src.type) + " cannot be read"));
      // The matrix instructions read consecutive registers from their second source: m44 (0x18)
      // four, m33 (0x17) and m34 (0x19) three. Other instructions read one.
      int rows = (token.opcode == 0x18) ? 4 : (token.opcode == 0x17 || token.opcode == 0x19) ? 3 : 1;
      // With the indirect flag, `number` is the register that holds the index and `offset` is the
      // constant added to it, so the checks below apply to the index register.
      if (src.indirect) {
        if (fragment || src.type != AGALRegister::CONSTANT) {
          throw Error(fail(stageName, i, "only vertex constants can be indexed"));
        }
        if (src.indexType != AGALRegister::ATTRIBUTE && src.indexType != AGALRegister::TEMPORARY &&
            src.indexType != AGALRegister::CONSTANT) {
          throw Error(fail(stageName, i, "bad index register type"));
        }
        checkRegister(i, src.indexType, src.number, "index");
        if (src.indexType == AGALRegister::ATTRIBUTE) p.attributes |= 1u << src.number;
        // The index is known only when the shader runs, so the whole constant range of this
        // version is declared.
        p.constants = agalRegisterLimit(AGALRegister::CONSTANT, fragment, p.version);
      } else {
        // Checks the last register a matrix touches: `m44` with vc4 as its second source reads vc4
        // to vc7, so 7 is tested here and `constants` becomes at least 8.
        checkRegister(i, src.type, src.number + (s == 1 ? rows - 1 : 0), "source");
        if (src.type == AGALRegister::CONSTANT) p.constants = std::max(p.constants, src.number + (s == 1 ? rows : 1));
        if (src.type == AGALRegister::ATTRIBUTE) p.attributes |= 1u << src.number;
        if (src.type == AGALRegister::VARYING) p.varyings |= 1u << src.number;
        if (src.type == AGALRegister::TEMPORARY) p.temporaries = std::max(p.temporaries, src.number + 1);
      }
    }
    if (token.opcode >= 0x1c && token.opcode <= 0x1f) ++depth;
    if (token.opcode == 0x20 && depth == 0) throw Error(fail(stageName, i, "els without an if"));
    // The old depth is compared and then lowered, so an `eif` with no open if throws and a
    // matching one closes its level.
    if (token.opcode == 0x21 && depth-- == 0) throw Error(fail(stageName, i, "eif without an if"));
    p.tokens_.push_back(token);
  }
  if (depth != 0) throw Error(std::string("AGAL ") + stageName + " program: an if is not closed");
  if (!wroteOutput) {
    throw Error(std::string("AGAL ") + stageName + " program: the output (" + (fragment ? "oc" : "op") +
                ") is never written");
  }
  return p;
}

// Constants are named as array elements because `glsl` declares them as one uniform array; the
// other registers become single variables.
std::string AGALProgram::registerName(int type, int number) const {
  bool fragment = stage == Stage::Fragment;
  switch (type) {
    case AGALRegister::ATTRIBUTE: return "va" + std::to_string(number);
    case AGALRegister::CONSTANT: return std::string(fragment ? "fc[" : "vc[") + std::to_string(number) + "]";
    case AGALRegister::TEMPORARY: return (fragment ? "ft" : "vt") + std::to_string(number);
    case AGALRegister::OUTPUT: return fragment ? "oc" : "op";
    case AGALRegister::VARYING: return "v" + std::to_string(number);
    case AGALRegister::DEPTH: return "od";
    default: return "?";
  }
}

// An indirect source with index va0, component x and offset 5 becomes `vc[int(va0.x) + 5]`.
std::string AGALProgram::source(const Source& s) const {
  std::string base;
  if (s.indirect) {
    std::string index = registerName(s.indexType, s.number);
    base = "vc[int(" + index + "." + kComponents[s.indexSelect] + ") + " + std::to_string(s.offset) + "]";
  } else {
    base = registerName(s.type, s.number);
  }
  // 0xE4 is 11 10 01 00 in bits, which read from the lowest pair gives x, y, z, w: the identity,
  // so no suffix is needed. By the same reading 0x1B gives `.wzyx`.
  if (s.swizzle == 0xE4) return base;
  std::string swizzle = ".";
  for (int c = 0; c < 4; ++c) swizzle += kComponents[(s.swizzle >> (2 * c)) & 3];
  return base + swizzle;
}

// Builds the right-hand side in `e` and leaves the assignment to the end. Flow control and `kil`
// return early because they have no destination.
std::string AGALProgram::statement(const Token& t) const {
  std::string a = t.a.type >= 0 ? source(t.a) : "", b = source(t.b);
  // Gives matrix row `k` as the register `k` places after the second source, with the identity
  // swizzle. For an indirect source the offset moves instead, since its number names the index
  // register: row 2 of vc4 is `vc[6]`, row 2 of `vc[int(va0.x) + 5]` has offset 7.
  auto row = [&](int k) {
    Source r = t.b;
    r.swizzle = 0xE4;
    if (r.indirect) {
      r.offset += k;
    } else {
      r.number += k;
    }
    return source(r);
  };
  std::string e;
  switch (t.opcode) {
    case 0x00: e = a; break;
    case 0x01: e = a + " + " + b; break;
    case 0x02: e = a + " - " + b; break;
    case 0x03: e = a + " * " + b; break;
    case 0x04: e = a + " / " + b; break;
    case 0x05: e = "1.0 / " + a; break;
    case 0x06: e = "min(" + a + ", " + b + ")"; break;
    case 0x07: e = "max(" + a + ", " + b + ")"; break;
    case 0x08: e = "fract(" + a + ")"; break;
    case 0x09: e = "sqrt(" + a + ")"; break;
    case 0x0a: e = "inversesqrt(" + a + ")"; break;
    case 0x0b: e = "pow(" + a + ", " + b + ")"; break;
    case 0x0c: e = "log2(" + a + ")"; break;
    case 0x0d: e = "exp2(" + a + ")"; break;
    case 0x0e: e = "vec4(normalize(vec3(" + a + ")), 0.0)"; break;
    case 0x0f: e = "sin(" + a + ")"; break;
    case 0x10: e = "cos(" + a + ")"; break;
    case 0x11: e = "vec4(cross(vec3(" + a + "), vec3(" + b + ")), 0.0)"; break;
    // `vec4` of a scalar repeats it in the four components, so the result is there whichever ones
    // the write mask picks.
    case 0x12: e = "vec4(dot(vec3(" + a + "), vec3(" + b + ")))"; break;
    case 0x13: e = "vec4(dot(" + a + ", " + b + "))"; break;
    case 0x14: e = "abs(" + a + ")"; break;
    case 0x15: e = "-" + a; break;
    case 0x16: e = "clamp(" + a + ", 0.0, 1.0)"; break;
    case 0x17:
      // Each result component is the dot product of the vector with one row. m33 uses three
      // components of each and puts 0 in w, which has no row.
      e = "vec4(dot(vec3(" + a + "), vec3(" + row(0) + ")), dot(vec3(" + a + "), vec3(" + row(1) + ")), dot(vec3(" + a +
          "), vec3(" + row(2) + ")), 0.0)";
      break;
    case 0x18:
      e = "vec4(dot(" + a + ", " + row(0) + "), dot(" + a + ", " + row(1) + "), dot(" + a + ", " + row(2) + "), dot(" +
          a + ", " + row(3) + "))";
      break;
    case 0x19:
      e = "vec4(dot(" + a + ", " + row(0) + "), dot(" + a + ", " + row(1) + "), dot(" + a + ", " + row(2) + "), 0.0)";
      break;
    case 0x1a: e = "dFdx(" + a + ")"; break;
    case 0x1b: e = "dFdy(" + a + ")"; break;
    // The ifs compare the x component after the swizzle is applied, so a source of `vt0.yyyy`
    // compares y.
    case 0x1c: return "if ((" + a + ").x == (" + b + ").x) {";
    case 0x1d: return "if ((" + a + ").x != (" + b + ").x) {";
    case 0x1e: return "if ((" + a + ").x > (" + b + ").x) {";
    case 0x1f: return "if ((" + a + ").x < (" + b + ").x) {";
    case 0x20: return "} else {";
    case 0x21: return "}";
    case 0x27: return "if ((" + a + ").x < 0.0) discard;";
    case 0x28: {
      const Sampler& s = samplers[t.sampler];
      std::string coordinates = s.cube ? "vec3(" + a + ")" : "vec2(" + a + ")";
      std::string bias = s.state.lodBias != 0 ? ", " + std::to_string(s.state.lodBias) : "";
      e = "texture(fs" + std::to_string(t.sampler) + ", " + coordinates + bias + ")";
      break;
    }
    // The GLSL comparison yields a bvec4, and `vec4` turns it into 1.0 for true and 0.0 for false,
    // component by component.
    case 0x29: e = "vec4(greaterThanEqual(" + a + ", " + b + "))"; break;
    case 0x2a: e = "vec4(lessThan(" + a + ", " + b + "))"; break;
    case 0x2b: e = "sign(" + a + ")"; break;
    case 0x2c: e = "vec4(equal(" + a + ", " + b + "))"; break;
    case 0x2d: e = "vec4(notEqual(" + a + ", " + b + "))"; break;
    default: return "";
  }
  std::string dest = registerName(t.destType, t.destNumber);
  if (t.destMask == 0xF) return dest + " = vec4(" + e + ");";
  // The same letters go on both sides so that each component lands in its own place: mask 0x5 on
  // ft0 gives `ft0.xz = vec4(...).xz;`, and y and w keep their values.
  std::string mask;
  for (int c = 0; c < 4; ++c) {
    if (t.destMask >> c & 1) mask += kComponents[c];
  }
  return dest + "." + mask + " = vec4(" + e + ")." + mask + ";";
}

// `versionLine` must end in a line break, because the next declaration is appended directly behind
// it. Constants and samplers are declared from what `parse` recorded, varyings from `varyingSet`,
// which the caller passes alike to both stages.
std::string AGALProgram::glsl(const char* versionLine, bool es, uint32_t varyingSet) const {
  bool fragment = stage == Stage::Fragment;
  std::string s = versionLine;
  s += es ? "precision highp float;\nprecision highp int;\n" : "";
  if (constants > 0) s += std::string("uniform vec4 ") + (fragment ? "fc[" : "vc[") + std::to_string(constants) + "];\n";
  if (!fragment) s += "uniform float brindle_clipY;\n";
  for (int n = 0; n < MAX_ATTRIBUTES; ++n) {
    // The fixed location ties va`n` to attribute index `n`, so vertex data can be set up without
    // asking the linked program for names.
    if (attributes >> n & 1) s += "layout(location = " + std::to_string(n) + ") in vec4 va" + std::to_string(n) + ";\n";
  }
  for (int n = 0; n < MAX_VARYINGS; ++n) {
    if (varyingSet >> n & 1) s += std::string(fragment ? "in" : "out") + " vec4 v" + std::to_string(n) + ";\n";
  }
  for (int n = 0; n < MAX_SAMPLERS; ++n) {
    if (samplers[n].used) s += std::string("uniform ") + (samplers[n].cube ? "samplerCube" : "sampler2D") + " fs" + std::to_string(n) + ";\n";
  }
  if (fragment) s += "layout(location = 0) out vec4 brindle_color;\n";
  s += "void main() {\n";
  const char* temp = fragment ? "ft" : "vt";
  // GLSL locals hold undefined values until written, and a program may write a register in part or
  // inside a branch, so each starts at zero.
  for (int n = 0; n < temporaries; ++n) s += std::string("  vec4 ") + temp + std::to_string(n) + " = vec4(0.0);\n";
  s += fragment ? "  vec4 oc = vec4(0.0);\n" : "  vec4 op = vec4(0.0);\n";
  // `od` starts as the fragment's own depth, so a path that skips the write to it leaves the depth
  // as it was.
  if (writesDepth) s += "  vec4 od = vec4(gl_FragCoord.z);\n";
  if (!fragment) {
    // The set may hold varyings this program does not write; zero gives the fragment stage a
    // defined value for them.
    for (int n = 0; n < MAX_VARYINGS; ++n) {
      if (varyingSet >> n & 1) s += "  v" + std::to_string(n) + " = vec4(0.0);\n";
    }
  }
  for (const Token& t : tokens_) s += "  " + statement(t) + "\n";
  if (fragment) {
    s += "  brindle_color = oc;\n";
    if (writesDepth) s += "  gl_FragDepth = od.x;\n";
  } else {
    // The framework's clip space: y up is the target's top row, depth 0..1. `brindle_clipY`
    // is -1 for targets stored top row first, 1 for the window's bottom-up framebuffer.
    s += "  gl_Position = vec4(op.x, brindle_clipY * op.y, op.z * 2.0 - op.w, op.w);\n";
  }
  s += "}\n";
  return s;
}

}  // namespace brindle::display3D
