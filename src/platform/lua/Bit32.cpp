#include "platform/lua/Bit32.h"

#include <cmath>
#include <cstdint>

namespace brindle::lua {

namespace {

constexpr int kBits = 32;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr double kTwoTo32 = 4294967296.0;
// Whole-number arguments beyond the int64 range are clamped to this bound. It is far outside
// every valid shift, field or width, and a multiple of 32 so rotations stay exact.
constexpr double kWholeLimit = 4611686018427387904.0;  // 2^62

// Reads argument `arg` as an unsigned 32-bit value. Integers (including numeric strings that
// denote one) wrap modulo 2^32; other numbers are floored first, then reduced modulo 2^32, so
// -1 is 0xFFFFFFFF, 2^32 + 1 is 1 and 3.7 is 3. NaN and infinities carry no bits and read as 0.
std::uint32_t checkUnsigned(lua_State* L, int arg) {
  int isInteger = 0;
  lua_Integer i = lua_tointegerx(L, arg, &isInteger);
  if (isInteger) {
    return static_cast<std::uint32_t>(static_cast<lua_Unsigned>(i));
  }
  double n = static_cast<double>(luaL_checknumber(L, arg));
  if (!std::isfinite(n)) {
    return 0;
  }
  double r = std::fmod(std::floor(n), kTwoTo32);
  if (r < 0) {
    r += kTwoTo32;
  }
  return static_cast<std::uint32_t>(r);
}

// Reads argument `arg` as a whole number (shift displacement, field or width). Fractions are
// truncated toward zero, as a C cast would; NaN reads as 0 and huge magnitudes are clamped.
lua_Integer checkWhole(lua_State* L, int arg) {
  int isInteger = 0;
  lua_Integer i = lua_tointegerx(L, arg, &isInteger);
  if (isInteger) {
    return i;
  }
  double n = static_cast<double>(luaL_checknumber(L, arg));
  if (std::isnan(n)) {
    return 0;
  }
  n = std::trunc(n);
  if (n > kWholeLimit) {
    n = kWholeLimit;
  } else if (n < -kWholeLimit) {
    n = -kWholeLimit;
  }
  return static_cast<lua_Integer>(n);
}

lua_Integer optWhole(lua_State* L, int arg, lua_Integer fallback) {
  return lua_isnoneornil(L, arg) ? fallback : checkWhole(L, arg);
}

int pushUnsigned(lua_State* L, std::uint32_t value) {
  lua_pushinteger(L, static_cast<lua_Integer>(value));
  return 1;
}

std::uint32_t andAll(lua_State* L) {
  int count = lua_gettop(L);
  std::uint32_t result = kAllOnes;
  for (int arg = 1; arg <= count; ++arg) {
    result &= checkUnsigned(L, arg);
  }
  return result;
}

// Logical shift: positive displacements move bits left, negative ones right; anything of
// magnitude 32 or more shifts every bit out.
std::uint32_t shiftLeft(std::uint32_t value, lua_Integer disp) {
  if (disp <= -kBits || disp >= kBits) {
    return 0;
  }
  if (disp >= 0) {
    return value << disp;
  }
  return value >> -disp;
}

// Rotations are periodic in 32, so only the displacement modulo 32 matters. Taking it in
// unsigned (two's complement) arithmetic makes negative displacements rotate the other way.
std::uint32_t rotateLeft(std::uint32_t value, lua_Unsigned disp) {
  unsigned amount = static_cast<unsigned>(disp & (kBits - 1));
  if (amount == 0) {
    return value;
  }
  return (value << amount) | (value >> (kBits - amount));
}

// Reads the field and width arguments of extract/replace, starting at `fieldArg`, and checks
// that they name bits inside a 32-bit word. Returns the field; the width goes to `width`.
int checkField(lua_State* L, int fieldArg, int* width) {
  lua_Integer field = checkWhole(L, fieldArg);
  lua_Integer w = optWhole(L, fieldArg + 1, 1);
  luaL_argcheck(L, field >= 0, fieldArg, "field cannot be negative");
  luaL_argcheck(L, w > 0, fieldArg + 1, "width must be positive");
  if (w > kBits || field > kBits - w) {
    luaL_error(L, "trying to access non-existent bits");
  }
  *width = static_cast<int>(w);
  return static_cast<int>(field);
}

// Mask of the `width` low bits, for width in 1..32.
std::uint32_t lowMask(int width) {
  return kAllOnes >> (kBits - width);
}

int band(lua_State* L) {
  return pushUnsigned(L, andAll(L));
}

int bor(lua_State* L) {
  int count = lua_gettop(L);
  std::uint32_t result = 0;
  for (int arg = 1; arg <= count; ++arg) {
    result |= checkUnsigned(L, arg);
  }
  return pushUnsigned(L, result);
}

int bxor(lua_State* L) {
  int count = lua_gettop(L);
  std::uint32_t result = 0;
  for (int arg = 1; arg <= count; ++arg) {
    result ^= checkUnsigned(L, arg);
  }
  return pushUnsigned(L, result);
}

int bnot(lua_State* L) {
  return pushUnsigned(L, ~checkUnsigned(L, 1));
}

int btest(lua_State* L) {
  lua_pushboolean(L, andAll(L) != 0);
  return 1;
}

int extract(lua_State* L) {
  std::uint32_t value = checkUnsigned(L, 1);
  int width = 0;
  int field = checkField(L, 2, &width);
  return pushUnsigned(L, (value >> field) & lowMask(width));
}

int replace(lua_State* L) {
  std::uint32_t value = checkUnsigned(L, 1);
  std::uint32_t bits = checkUnsigned(L, 2);
  int width = 0;
  int field = checkField(L, 3, &width);
  std::uint32_t mask = lowMask(width);
  value &= ~(mask << field);
  value |= (bits & mask) << field;
  return pushUnsigned(L, value);
}

int lshift(lua_State* L) {
  std::uint32_t value = checkUnsigned(L, 1);
  return pushUnsigned(L, shiftLeft(value, checkWhole(L, 2)));
}

int rshift(lua_State* L) {
  std::uint32_t value = checkUnsigned(L, 1);
  lua_Integer disp = checkWhole(L, 2);
  // Negate only in range, so the most negative integer never overflows.
  if (disp <= -kBits || disp >= kBits) {
    return pushUnsigned(L, 0);
  }
  return pushUnsigned(L, shiftLeft(value, -disp));
}

// Arithmetic right shift: vacated high bits copy the sign bit. A negative displacement is a
// plain left shift, and a clear sign bit makes it identical to rshift.
int arshift(lua_State* L) {
  std::uint32_t value = checkUnsigned(L, 1);
  lua_Integer disp = checkWhole(L, 2);
  if (disp < 0 || (value & 0x80000000u) == 0) {
    if (disp <= -kBits || disp >= kBits) {
      return pushUnsigned(L, 0);
    }
    return pushUnsigned(L, shiftLeft(value, -disp));
  }
  if (disp >= kBits) {
    return pushUnsigned(L, kAllOnes);
  }
  return pushUnsigned(L, (value >> disp) | ~(kAllOnes >> disp));
}

int lrotate(lua_State* L) {
  std::uint32_t value = checkUnsigned(L, 1);
  return pushUnsigned(L, rotateLeft(value, static_cast<lua_Unsigned>(checkWhole(L, 2))));
}

int rrotate(lua_State* L) {
  std::uint32_t value = checkUnsigned(L, 1);
  // Right by d is left by -d; unsigned negation cannot overflow.
  return pushUnsigned(L, rotateLeft(value, 0 - static_cast<lua_Unsigned>(checkWhole(L, 2))));
}

const luaL_Reg kFunctions[] = {
    {"arshift", arshift}, {"band", band},       {"bnot", bnot},       {"bor", bor},
    {"btest", btest},     {"bxor", bxor},       {"extract", extract}, {"lrotate", lrotate},
    {"lshift", lshift},   {"replace", replace}, {"rrotate", rrotate}, {"rshift", rshift},
    {nullptr, nullptr},
};

}  // namespace

int luaopenBit32(lua_State* L) {
  luaL_newlib(L, kFunctions);
  return 1;
}

}  // namespace brindle::lua
