/*
 * Translates AGAL source text to bytecode in a single pass. After a seven-byte header, assemble
 * appends 24 bytes for each instruction: 4 for the opcode, 4 for the destination and 8 for each of
 * two source slots. The operand writers push onto the same byte vector, so the order in which they
 * are called is the layout. They report bad input by throwing Fault, which assemble turns into an
 * Error with the line number; agalcode receives the result only once the whole source has been
 * accepted.
 */
#include "platform/display/display3D/AGALMiniAssembler.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/display3D/AGALOpcodes.h"

namespace brindle::display3D {

namespace {

// Holds the message without its position, which the operand readers don't know; assemble adds the
// mode and line. It does not derive from std::exception, so it needs a catch clause of its own.
struct Fault {
  std::string message;
};

// The carriage return is in the set so that sources with CRLF line ends assemble; assemble has
// already cut the text at newlines.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Operands split at commas outside brackets.
std::vector<std::string> splitOperands(const std::string& s) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  for (char c : s) {
    // Sampler flags may contain commas: "ft0, v0, fs0 <2d, linear>" gives three operands, not
    // four.
    if (c == '[' || c == '<') ++depth;
    if (c == ']' || c == '>') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // A trailing comma leaves an empty last operand, which assemble rejects by its count or as
  // empty. Blank text gives no operands at all.
  if (!trim(current).empty() || !parts.empty()) parts.push_back(trim(current));
  return parts;
}

// Position and colour letters are synonyms and may be mixed; -1 marks any other character, and
// callers must check for it.
int component(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// The type is the code that goes into the bytecode, taken from the table in readRegister. Vertex
// and fragment names can share one: vc and fc are both 1, vt and ft both 2, op and oc both 3.
struct Register {
  int type = 0, number = 0;
};

// Reads a register name (and number) at `p`; returns its length.
size_t readRegister(const std::string& s, bool fragment, Register& r) {
  struct Name {
    const char* text;
    int type;
    int stage;  // 0 vertex, 1 fragment, 2 both
  };
  // The first matching prefix wins, so the bare "v" has to stay last; placed earlier it would
  // capture va, vc, vt and vi.
  static const Name names[] = {{"va", 0, 0}, {"vc", 1, 0}, {"vt", 2, 0}, {"op", 3, 0}, {"vi", 4, 2},
                               {"fc", 1, 1}, {"ft", 2, 1}, {"fs", 5, 1}, {"oc", 3, 1}, {"od", 6, 1},
                               {"v", 4, 2}};
  for (const Name& n : names) {
    size_t len = std::char_traits<char>::length(n.text);
    if (s.compare(0, len, n.text) != 0) continue;
    if (n.stage != 2 && n.stage != (fragment ? 1 : 0)) {
      throw Fault{std::string(n.text) + " is not a " + (fragment ? "fragment" : "vertex") + " register"};
    }
    r.type = n.type;
    size_t p = len;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    // At most six digits are converted, so std::stoi cannot overflow, while the returned length
    // still spans all of them. A name without digits, such as op, is register 0.
    r.number = p > len ? std::stoi(s.substr(len, std::min<size_t>(p - len, 6))) : 0;
    return p;
  }
  throw Fault{"unknown register " + s};
}

uint8_t readSwizzle(const std::string& letters, const std::string& operand) {
  if (letters.empty() || letters.size() > 4) throw Fault{"bad swizzle in " + operand};
  int c[4];
  for (size_t i = 0; i < 4; ++i) {
    // Past the end of a short swizzle the last letter is reused: "xy" selects 0, 1, 1, 1 and packs
    // to 0x54, two bits a component with the first lowest.
    int v = component(letters[std::min(i, letters.size() - 1)]);
    if (v < 0) throw Fault{"bad swizzle in " + operand};
    c[i] = v;
  }
  return static_cast<uint8_t>(c[0] | c[1] << 2 | c[2] << 4 | c[3] << 6);
}

uint8_t readMask(const std::string& letters, const std::string& operand) {
  if (letters.empty() || letters.size() > 4) throw Fault{"bad write mask in " + operand};
  int mask = 0, last = -1;
  for (char ch : letters) {
    int v = component(ch);
    // Letters must come in rising order without repeats, so "xz" gives mask 5 and "zx" is refused.
    // As last starts at -1, an unknown letter fails the same test.
    if (v <= last) throw Fault{"bad write mask in " + operand};
    mask |= 1 << v;
    last = v;
  }
  return static_cast<uint8_t>(mask);
}

void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

// `extra` counts the registers read after the named one. With a limit of 128 and extra 3, register
// 124 passes and 125 is refused.
void checkLimit(const Register& r, bool fragment, int version, bool ignoreLimits, const std::string& operand, int extra = 0) {
  if (ignoreLimits) return;
  int limit = agalRegisterLimit(r.type, fragment, version);
  if (r.number + extra >= limit) {
    throw Fault{operand + " is past the " + std::to_string(limit) + " registers of its kind"};
  }
}

void writeDestination(std::vector<uint8_t>& out, const std::string& operand, bool fragment, int version, bool ignoreLimits) {
  Register r;
  size_t p = readRegister(operand, fragment, r);
  // A destination without a mask writes all four components.
  uint8_t mask = 0xF;
  if (p < operand.size()) {
    if (operand[p] != '.') throw Fault{"bad destination " + operand};
    mask = readMask(operand.substr(p + 1), operand);
  }
  // Types 0, 1 and 5 are the va, constant and sampler registers, which a program can only read.
  if (r.type == 0 || r.type == 1 || r.type == 5) throw Fault{operand + " cannot be written"};
  checkLimit(r, fragment, version, ignoreLimits, operand);
  put16(out, r.number);
  out.push_back(mask);
  out.push_back(static_cast<uint8_t>(r.type));
}

// Appends one 8-byte source slot, either a plain register or a constant addressed through another
// register. `rows` is how many consecutive registers the instruction reads from this operand.
void writeSource(std::vector<uint8_t>& out, const std::string& operand, bool fragment, int version, bool ignoreLimits,
                 int rows) {
  Register r;
  size_t p = readRegister(operand, fragment, r);
  bool indirect = false;
  Register index;
  int indexSelect = 0, offset = 0;
  if (p < operand.size() && operand[p] == '[') {
    size_t close = operand.find(']', p);
    if (close == std::string::npos) throw Fault{"missing ] in " + operand};
    if (r.type != 1) throw Fault{"only constants can be indexed: " + operand};
    std::string inner = trim(operand.substr(p + 1, close - p - 1));
    size_t plus = inner.find('+');
    std::string base = trim(inner.substr(0, plus));
    if (plus != std::string::npos) {
      std::string number = trim(inner.substr(plus + 1));
      // The digit test also refuses signs, and the length test keeps std::stoi in range; the value
      // must then fit the single offset byte.
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 3) {
        throw Fault{"bad offset in " + operand};
      }
      offset = std::stoi(number);
      if (offset > 255) throw Fault{"the offset in " + operand + " is past 255"};
    }
    size_t q = readRegister(base, fragment, index);
    // The index must be a register, a dot and exactly one component letter, with nothing after it.
    if (q >= base.size() || base[q] != '.' || base.size() != q + 2 || component(base[q + 1]) < 0) {
      throw Fault{"the index in " + operand + " needs one component, as in vt0.x"};
    }
    indexSelect = component(base[q + 1]);
    indirect = true;
    p = close + 1;
  } else {
    // For a matrix operand the last row has to fit as well: four rows from vc10 are checked as
    // register 13.
    checkLimit(r, fragment, version, ignoreLimits, operand, rows - 1);
  }
  // 0xE4 is the swizzle xyzw, which leaves the components in place.
  uint8_t swizzle = 0xE4;
  if (p < operand.size()) {
    if (operand[p] != '.') throw Fault{"bad source " + operand};
    swizzle = readSwizzle(operand.substr(p + 1), operand);
  }
  if (r.type == 3 || r.type == 6) throw Fault{operand + " cannot be read"};
  if (r.type == 5) throw Fault{operand + " is a sampler: only tex reads one"};
  // An indexed operand stores the index register's number here, while the type byte still says
  // constant. `vc[vt0.x+4]` becomes number 0, offset 4, swizzle 0xE4, type 1, index type 2,
  // component 0 and the 0x80 indirect mark.
  put16(out, indirect ? index.number : r.number);
  out.push_back(static_cast<uint8_t>(offset));
  out.push_back(swizzle);
  out.push_back(static_cast<uint8_t>(r.type));
  out.push_back(static_cast<uint8_t>(indirect ? index.type : 0));
  out.push_back(static_cast<uint8_t>(indexSelect));
  out.push_back(indirect ? 0x80 : 0);
}

// Appends the 8-byte slot of a sampler, keeping the register number and type at the same positions
// as writeSource. Flags may come in any order; within a group such as wrapping the last one wins,
// whereas centroid, single and ignoresampler combine as bits.
void writeSampler(std::vector<uint8_t>& out, const std::string& operand, bool fragment, int version, bool ignoreLimits) {
  size_t open = operand.find('<');
  std::string name = trim(operand.substr(0, open));
  Register r;
  size_t p = readRegister(name, fragment, r);
  if (r.type != 5 || p != name.size()) throw Fault{"tex needs a sampler (fs) as its second source, not " + operand};
  checkLimit(r, fragment, version, ignoreLimits, name);
  // A bare fs0 therefore means 2d, clamp, no mipmaps, linear, rgba and no bias.
  int dimension = 0, special = 0, wrap = 0, mip = 0, filter = 1, format = 0;
  double bias = 0;
  if (open != std::string::npos) {
    size_t close = operand.find('>', open);
    if (close == std::string::npos) throw Fault{"missing > in " + operand};
    std::string flags = operand.substr(open + 1, close - open - 1);
    // Commas become spaces, so flags may be separated by either or both.
    for (char& c : flags) {
      if (c == ',') c = ' ';
    }
    size_t i = 0;
    while (i < flags.size()) {
      while (i < flags.size() && flags[i] == ' ') ++i;
      size_t j = i;
      while (j < flags.size() && flags[j] != ' ') ++j;
      if (j == i) break;
      std::string f = flags.substr(i, j - i);
      i = j;
      for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (f == "2d") dimension = 0;
      else if (f == "cube") dimension = 1;
      else if (f == "3d") dimension = 2;
      else if (f == "nearest") filter = 0;
      else if (f == "linear") filter = 1;
      else if (f == "anisotropic2x") filter = 2;
      else if (f == "anisotropic4x") filter = 3;
      else if (f == "anisotropic8x") filter = 4;
      else if (f == "anisotropic16x") filter = 5;
      else if (f == "mipnone" || f == "nomip") mip = 0;
      else if (f == "mipnearest") mip = 1;
      else if (f == "miplinear") mip = 2;
      else if (f == "clamp") wrap = 0;
      else if (f == "repeat" || f == "wrap") wrap = 1;
      else if (f == "clamp_u_repeat_v") wrap = 2;
      else if (f == "repeat_u_clamp_v") wrap = 3;
      else if (f == "rgba") format = 0;
      else if (f == "dxt1") format = 1;
      else if (f == "dxt5") format = 2;
      else if (f == "video") format = 3;
      else if (f == "centroid") special |= 1;
      else if (f == "single") special |= 2;
      else if (f == "ignoresampler") special |= 4;
      else {
        char* end = nullptr;
        double v = std::strtod(f.c_str(), &end);
        // A word that is no known flag must be a complete finite number, taken as the bias;
        // "1.5x", "nan" and "inf" are refused.
        if (!end || *end != '\0' || !std::isfinite(v)) throw Fault{"unknown sampler flag " + f};
        bias = v;
      }
    }
  }
  // The bias is stored in eighths: 0.5 becomes 4. The clamp bounds map to -128 and 127, exactly
  // the range of the signed byte it is written to.
  int biasCode = static_cast<int>(std::lround(std::clamp(bias, -16.0, 15.875) * 8));
  put16(out, r.number);
  out.push_back(static_cast<uint8_t>(static_cast<int8_t>(biasCode)));
  out.push_back(0);
  out.push_back(5);
  // Two fields share each of the last three bytes, one per half: cube with dxt1 gives 0x11 here,
  // and miplinear with linear gives 0x12 in the last.
  out.push_back(static_cast<uint8_t>(format | dimension << 4));
  out.push_back(static_cast<uint8_t>(special | wrap << 4));
  out.push_back(static_cast<uint8_t>(mip | filter << 4));
}

}  // namespace

const ClassInfo& AGALMiniAssembler::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<AGALMiniAssembler>("brindle.display3D.shaders.AGALMiniAssembler")
          .constructor<bool>()
          .method("assemble",
                  [](AGALMiniAssembler& a, Args args) {
                    auto at = [&](size_t i) { return i < args.size() ? args[i] : Value(); };
                    // An omitted or null version means 1.
                    int version = at(2).isNull() ? 1 : static_cast<int>(at(2).toInt());
                    return a.assemble(at(0).toString(), at(1).toString(), version, at(3).toBool());
                  })
          .field("agalcode", &AGALMiniAssembler::agalcode)
          .field("error", &AGALMiniAssembler::error)
          .field("debugging", &AGALMiniAssembler::debugging)
          .build();
  return info;
}

std::shared_ptr<display::ByteArray> AGALMiniAssembler::assemble(const std::string& mode, const std::string& source,
                                                                int version, bool ignoreLimits) {
  // Both results are reset first, so a failed call cannot leave the bytecode or message of an
  // earlier one behind.
  error.clear();
  agalcode = nullptr;
  if (mode != "vertex" && mode != "fragment") {
    error = "AGAL: the mode must be \"vertex\" or \"fragment\", not \"" + mode + "\"";
    throw Error(error);
  }
  if (version < 1 || version > 3) {
    error = "AGAL: version " + std::to_string(version) + " is not supported";
    throw Error(error);
  }
  bool fragment = mode == "fragment";
  // The header is 0xA0, the version in four bytes, 0xA1 and the program kind, 1 for fragment.
  std::vector<uint8_t> out = {0xA0};
  put32(out, static_cast<uint32_t>(version));
  out.push_back(0xA1);
  out.push_back(fragment ? 1 : 0);
  size_t lineNumber = 0, start = 0;
  int instructions = 0;
  // When no newline is left, end becomes the source size and start moves one past it, which ends
  // the loop after the last line has been handled.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // source text.
    ++lineNumber;
    size_t comment = line.find("//");
    if (comment != std::string::npos) line.resize(comment);
    line = trim(line);
    if (line.empty()) continue;
    try {
      size_t space = line.find_first_of(" \t");
      std::string name = line.substr(0, space);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const AGALOpcode* op = agalOpcode(name);
      if (!op) throw Fault{"unknown opcode " + name};
      if (op->minVersion > version) throw Fault{name + " needs AGAL version " + std::to_string(op->minVersion)};
      if (op->fragmentOnly && !fragment) throw Fault{name + " is for fragment programs only"};
      std::vector<std::string> operands =
          space == std::string::npos ? std::vector<std::string>{} : splitOperands(line.substr(space + 1));
      size_t wanted = static_cast<size_t>(op->sources) + (op->hasDestination ? 1 : 0);
      if (operands.size() != wanted) {
        throw Fault{name + " takes " + std::to_string(wanted) + " operands, " + std::to_string(operands.size()) + " given"};
      }
      // Lower-casing here lets the register, mask and flag readers compare against lower-case
      // names only.
      for (std::string& o : operands) {
        for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (o.empty()) throw Fault{"an operand is empty"};
      }
      put32(out, static_cast<uint32_t>(op->code));
      size_t k = 0;
      if (op->hasDestination) {
        writeDestination(out, operands[k++], fragment, version, ignoreLimits);
      } else {
        // An instruction without a destination still fills its four bytes, as every instruction
        // has the same size.
        put32(out, 0);
      }
      // These opcodes read their second source as several consecutive registers, four for 0x18 and
      // three for the other two; the count only serves the limit check.
      int rows = op->code == 0x18 ? 4 : (op->code == 0x17 || op->code == 0x19) ? 3 : 1;
      for (int s = 0; s < 2; ++s) {
        if (s < op->sources) {
          if (s == 1 && op->sampler) {
            writeSampler(out, operands[k++], fragment, version, ignoreLimits);
          } else {
            writeSource(out, operands[k++], fragment, version, ignoreLimits, s == 1 ? rows : 1);
          }
        } else {
          // An unused source slot is filled with eight zero bytes.
          put32(out, 0);
          put32(out, 0);
        }
      }
      ++instructions;
    } catch (const Fault& f) {
      error = "AGAL " + mode + " line " + std::to_string(lineNumber) + ": " + f.message;
      throw Error(error);
    } catch (const std::exception&) {
      // Other standard exceptions carry no message meant for shader authors, so the trimmed line
      // is quoted instead.
      error = "AGAL " + mode + " line " + std::to_string(lineNumber) + ": cannot read \"" + line + "\"";
      throw Error(error);
    }
  }
  // Source made up only of blank lines and comments is an error, not an empty program.
  if (instructions == 0) {
    error = "AGAL " + mode + ": no instructions";
    throw Error(error);
  }
  agalcode = std::make_shared<display::ByteArray>(std::move(out));
  // Matches the byte order of put16 and put32, so multi-byte reads from the array return the
  // values written.
  agalcode->setEndian("littleEndian");
  return agalcode;
}

}  // namespace brindle::display3D
