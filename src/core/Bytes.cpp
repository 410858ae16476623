/*
 * Implements a bounds-checked byte buffer and the table of members through which scripts call it.
 * Positions and lengths go through checkRange before the bytes are touched, so a bad range throws
 * and leaves the buffer unchanged. The multi-byte getters and setters share readLE and writeLE,
 * which assemble numbers by shifting and so do not depend on the byte order of the machine.
 * Results such as sub are new buffers that share no storage with their source.
 */
#include "core/Bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle {

namespace {

// Gives 0 to 15 for a digit of either case and -1 for anything else, which ofHex turns into an
// error.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The table is built on the first call and kept for the life of the program. get and set are
// wrapped in lambdas because both names are overloaded with the by-name access of Object, so a
// bare member pointer would be ambiguous.
const ClassInfo& Bytes::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Bytes>("brindle.io.Bytes")
      // Cast by hand: clang settles the implicit conversion while Bytes is still incomplete.
      .constructor([](Args args) -> ObjectPtr {
        return std::static_pointer_cast<Object>(Bytes::alloc(arg<int64_t>(args, 0)));
      })
      .property("length", [](Bytes& b) { return static_cast<int64_t>(b.length()); })
      .method("get", [](Bytes& b, Args a) { return b.get(arg<int64_t>(a, 0)); })
      .method("set", [](Bytes& b, Args a) { b.set(arg<int64_t>(a, 0), arg<int>(a, 1)); })
      .method("blit", [](Bytes& b, Args a) {
        // A null or missing argument converts to an empty pointer, so it has to be refused before
        // it is dereferenced.
        auto src = arg<BytesPtr>(a, 1);
        if (!src) throw Error("blit: no source bytes");
        b.blit(arg<int64_t>(a, 0), *src, arg<int64_t>(a, 2), arg<int64_t>(a, 3));
      })
      .method("fill", [](Bytes& b, Args a) {
        b.fill(arg<int64_t>(a, 0), arg<int64_t>(a, 1), arg<int>(a, 2));
      })
      .method("sub", &Bytes::sub)
      .method("compare", [](Bytes& b, Args a) {
        auto other = arg<BytesPtr>(a, 0);
        if (!other) throw Error("compare: no bytes to compare with");
        return b.compare(*other);
      })
      .method("getString", &Bytes::getString)
      .method("toString", [](Bytes& b, Args) { return b.toString(); })
      .method("toHex", &Bytes::toHex)
      .method("getUInt16", &Bytes::getUInt16)
      .method("setUInt16", &Bytes::setUInt16)
      .method("getInt32", &Bytes::getInt32)
      .method("setInt32", &Bytes::setInt32)
      .method("getInt64", &Bytes::getInt64)
      .method("setInt64", &Bytes::setInt64)
      .method("getFloat", &Bytes::getFloat)
      .method("setFloat", &Bytes::setFloat)
      .method("getDouble", &Bytes::getDouble)
      .method("setDouble", &Bytes::setDouble)
      .staticMethod("alloc", [](int64_t n) { return Bytes::alloc(n); })
      .staticMethod("ofString", [](std::string s) { return Bytes::ofString(s); })
      .staticMethod("ofData", [](const Value& v) { return Bytes::ofData(v); })
      .staticMethod("ofHex", [](std::string s) { return Bytes::ofHex(s); })
      .build();
  return info;
}

// Takes 64 bits unsigned so that a large size is compared whole, before a caller narrows it.
void Bytes::checkCapacity(uint64_t length, const char* what) {
  if (length > kMaxLength) {
    throw Error(std::string(what) + " of " + std::to_string(length) + " bytes is longer than the " +
                std::to_string(kMaxLength) + " bytes a buffer holds");
  }
}

BytesPtr Bytes::alloc(int64_t length) {
  // Tested before the cast below, which would turn -1 into a huge unsigned length and report that
  // in the error.
  if (length < 0) throw Error("Negative length");
  checkCapacity(static_cast<uint64_t>(length), "A buffer");
  return std::make_shared<Bytes>(static_cast<size_t>(length));
}

BytesPtr Bytes::ofData(const Value& data) {
  if (auto b = data.bytes()) return std::make_shared<Bytes>(b->data());
  if (data.isString()) return ofString(data.str());
  if (auto a = data.array()) {
    checkCapacity(a->size(), "A buffer");
    std::vector<uint8_t> out;
    out.reserve(a->size());
    for (const Value& v : *a) {
      // Null elements are refused too, although null converts to 0 elsewhere: a hole in the array
      // is an error here, not a zero byte.
      if (!v.isNumber()) throw Error("ofData: " + v.toString() + " is not a byte value");
      out.push_back(static_cast<uint8_t>(v.toInt()));
    }
    return std::make_shared<Bytes>(std::move(out));
  }
  if (data.isNull()) return std::make_shared<Bytes>();
  throw Error(std::string("ofData: expected bytes, a string or an array of bytes, got ") +
              kindName(data.kind()));
}

BytesPtr Bytes::ofHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw Error("ofHex: odd number of hexadecimal digits");
  // Sized up front, two digits to a byte: "4f" gives hi 4 and lo 15, so the byte is 4 * 16 + 15 =
  // 79.
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
    // Reports the position in the text, not the byte index: in "00g1" the bad digit is at 2.
    if (hi < 0 || lo < 0) throw Error("ofHex: not a hexadecimal digit at " + std::to_string(2 * i + (hi < 0 ? 0 : 1)));
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return std::make_shared<Bytes>(std::move(out));
}

// Once negatives are ruled out, each number is below 2^63, so the unsigned sum cannot wrap. In a
// buffer of 10 bytes, position 8 with length 2 passes and 9 with 2 throws. An empty range right at
// the end (10, 0) is allowed.
void Bytes::checkRange(int64_t pos, int64_t len) const {
  if (pos < 0 || len < 0 || static_cast<uint64_t>(pos) + static_cast<uint64_t>(len) > data_.size())
    throw Error("Out of bounds");
}

int Bytes::get(int64_t pos) const {
  checkRange(pos, 1);
  return data_[static_cast<size_t>(pos)];
}

void Bytes::set(int64_t pos, int value) {
  checkRange(pos, 1);
  // Keeps the low eight bits: 300 is stored as 44 and -1 as 255.
  data_[static_cast<size_t>(pos)] = static_cast<uint8_t>(value);
}

void Bytes::blit(int64_t pos, const Bytes& src, int64_t srcPos, int64_t len) {
  // Both ranges are checked before a byte moves, so a failed blit changes nothing. memmove is
  // needed because src may be this same buffer with overlapping ranges, and a zero length skips it
  // because an empty vector may hand out a null pointer.
  checkRange(pos, len);
  src.checkRange(srcPos, len);
  if (len > 0) std::memmove(data_.data() + pos, src.data_.data() + srcPos, static_cast<size_t>(len));
}

void Bytes::fill(int64_t pos, int64_t len, int value) {
  checkRange(pos, len);
  std::fill_n(data_.begin() + pos, len, static_cast<uint8_t>(value));
}

BytesPtr Bytes::sub(int64_t pos, int64_t len) const {
  checkRange(pos, len);
  return std::make_shared<Bytes>(std::vector<uint8_t>(data_.begin() + pos, data_.begin() + pos + len));
}

int Bytes::compare(const Bytes& other) const {
  size_t n = std::min(data_.size(), other.data_.size());
  // memcmp compares bytes as unsigned and promises only the sign of its result, which is reduced
  // to -1 or 1 below. Lengths matter only when the common prefix is equal.
  int c = n ? std::memcmp(data_.data(), other.data_.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (data_.size() == other.data_.size()) return 0;
  return data_.size() < other.data_.size() ? -1 : 1;
}

std::string Bytes::getString(int64_t pos, int64_t len) const {
  checkRange(pos, len);
  return std::string(data_.begin() + pos, data_.begin() + pos + len);
}

std::string Bytes::toHex() const {
  static const char digits[] = "0123456789abcdef";
  std::string out(data_.size() * 2, '0');
  for (size_t i = 0; i < data_.size(); ++i) {
    // The high half comes first, so byte 175 is written as "af", the order ofHex reads.
    out[2 * i] = digits[data_[i] >> 4];
    out[2 * i + 1] = digits[data_[i] & 15];
  }
  return out;
}

// Starts at the highest position, which holds the most significant byte, and shifts each earlier
// one in below it. Bytes 0x34, 0x12 give 0x12, then 0x1234. The result has room for n up to 8.
uint64_t Bytes::readLE(int64_t pos, int n) const {
  checkRange(pos, n);
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | data_[static_cast<size_t>(pos + i)];
  return v;
}

// Writes the low byte first and drops the bits above n bytes. The whole range is checked
// beforehand, so a number is never written in part.
void Bytes::writeLE(int64_t pos, uint64_t v, int n) {
  checkRange(pos, n);
  for (int i = 0; i < n; ++i, v >>= 8) data_[static_cast<size_t>(pos + i)] = static_cast<uint8_t>(v);
}

int Bytes::getUInt16(int64_t pos) const { return static_cast<int>(readLE(pos, 2)); }
// A negative value is sign-extended by the cast and then cut to two bytes: -1 is stored as ff ff
// and reads back as 65535.
void Bytes::setUInt16(int64_t pos, int value) { writeLE(pos, static_cast<uint64_t>(value), 2); }
// The cast through 32 bits restores the sign: four ff bytes read as -1, not 4294967295.
int32_t Bytes::getInt32(int64_t pos) const { return static_cast<int32_t>(readLE(pos, 4)); }
void Bytes::setInt32(int64_t pos, int64_t value) { writeLE(pos, static_cast<uint64_t>(value), 4); }
int64_t Bytes::getInt64(int64_t pos) const { return static_cast<int64_t>(readLE(pos, 8)); }
void Bytes::setInt64(int64_t pos, int64_t value) { writeLE(pos, static_cast<uint64_t>(value), 8); }
double Bytes::getFloat(int64_t pos) const {
  // Narrowed to 32 bits first because bit_cast needs both types to be the same size; widening the
  // float to double is exact.
  return std::bit_cast<float>(static_cast<uint32_t>(readLE(pos, 4)));
}
void Bytes::setFloat(int64_t pos, double value) {
  // Rounds to single precision, so 0.1 does not read back as exactly the same double.
  writeLE(pos, std::bit_cast<uint32_t>(static_cast<float>(value)), 4);
}
double Bytes::getDouble(int64_t pos) const { return std::bit_cast<double>(readLE(pos, 8)); }
void Bytes::setDouble(int64_t pos, double value) { writeLE(pos, std::bit_cast<uint64_t>(value), 8); }

}  // namespace brindle
