/*
 * Holds the AGAL instruction table and answers two questions about it: which instruction a
 * bytecode number or a mnemonic stands for, and how many registers of one type a stage may use in
 * a given version. The lookups scan the table in order and hand out pointers into it. The table is
 * constant and lives as long as the program, so callers free nothing and may keep the pointers.
 */
#include "platform/display/display3D/AGALOpcodes.h"

#include <array>

namespace brindle::display3D {

namespace {

// clang-format off
constexpr std::array<AGALOpcode, 42> kOpcodes{{
    {"mov", 0x00, true, 1, false, false, 1}, {"add", 0x01, true, 2, false, false, 1},
    {"sub", 0x02, true, 2, false, false, 1}, {"mul", 0x03, true, 2, false, false, 1},
    {"div", 0x04, true, 2, false, false, 1}, {"rcp", 0x05, true, 1, false, false, 1},
    {"min", 0x06, true, 2, false, false, 1}, {"max", 0x07, true, 2, false, false, 1},
    {"frc", 0x08, true, 1, false, false, 1}, {"sqt", 0x09, true, 1, false, false, 1},
    {"rsq", 0x0a, true, 1, false, false, 1}, {"pow", 0x0b, true, 2, false, false, 1},
    {"log", 0x0c, true, 1, false, false, 1}, {"exp", 0x0d, true, 1, false, false, 1},
    {"nrm", 0x0e, true, 1, false, false, 1}, {"sin", 0x0f, true, 1, false, false, 1},
    {"cos", 0x10, true, 1, false, false, 1}, {"crs", 0x11, true, 2, false, false, 1},
    {"dp3", 0x12, true, 2, false, false, 1}, {"dp4", 0x13, true, 2, false, false, 1},
    {"abs", 0x14, true, 1, false, false, 1}, {"neg", 0x15, true, 1, false, false, 1},
    {"sat", 0x16, true, 1, false, false, 1}, {"m33", 0x17, true, 2, false, false, 1},
    {"m44", 0x18, true, 2, false, false, 1}, {"m34", 0x19, true, 2, false, false, 1},
    {"ddx", 0x1a, true, 1, true, false, 2},  {"ddy", 0x1b, true, 1, true, false, 2},
    {"ife", 0x1c, false, 2, false, false, 2}, {"ine", 0x1d, false, 2, false, false, 2},
    {"ifg", 0x1e, false, 2, false, false, 2}, {"ifl", 0x1f, false, 2, false, false, 2},
    {"els", 0x20, false, 0, false, false, 2}, {"eif", 0x21, false, 0, false, false, 2},
    {"kil", 0x27, false, 1, true, false, 1}, {"tex", 0x28, true, 2, true, true, 1},
    {"sge", 0x29, true, 2, false, false, 1}, {"slt", 0x2a, true, 2, false, false, 1},
    {"sgn", 0x2b, true, 1, false, false, 1}, {"seq", 0x2c, true, 2, false, false, 1},
    {"sne", 0x2d, true, 2, false, false, 1}, {"nop", -1, false, 0, false, false, 99},
}};
// clang-format on

}  // namespace

const AGALOpcode* agalOpcode(int code) {
  for (const AGALOpcode& op : kOpcodes) {
    // The sign test keeps the `nop` row, whose code is -1, out of reach: without it a lookup of -1
    // would return that row instead of null.
    if (op.code == code && op.code >= 0) return &op;
  }
  return nullptr;
}

const AGALOpcode* agalOpcode(std::string_view name) {
  for (const AGALOpcode& op : kOpcodes) {
    // "nop" matches by name but is turned away by its code, so both lookups agree on which
    // instructions exist.
    if (op.name == name && op.code >= 0) return &op;
  }
  return nullptr;
}

// An unknown type and a register the stage lacks both give 0, so the caller tests one value for
// both. The result is a count: a limit of 8 allows numbers 0 to 7.
int agalRegisterLimit(int type, bool fragment, int version) {
  bool v1 = version <= 1;
  switch (type) {
    case AGALRegister::ATTRIBUTE: return fragment ? 0 : 8;
    // Version 1 gives 128 vertex and 28 fragment constants, version 2 and later 250 and 64.
    case AGALRegister::CONSTANT: return fragment ? (v1 ? 28 : 64) : (v1 ? 128 : 250);
    case AGALRegister::TEMPORARY: return v1 ? 8 : 26;
    case AGALRegister::OUTPUT: return 1;
    case AGALRegister::VARYING: return v1 ? 8 : 10;
    case AGALRegister::SAMPLER: return fragment ? (v1 ? 8 : 16) : 0;
    case AGALRegister::DEPTH: return fragment && !v1 ? 1 : 0;
    default: return 0;
  }
}

}  // namespace brindle::display3D
