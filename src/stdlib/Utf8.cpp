/*
 * Converts and walks UTF-8 text by code point, and builds such text one code point at a time. The
 * walking functions go through nextOrThrow, which advances a byte position past one code point or
 * raises an error with the byte offset. No index is kept, so finding a code point means decoding
 * from the start of the text.
 */
#include "stdlib/Utf8.h"

#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Utf8Codec.h"

namespace brindle::sys {

namespace {

// Decodes the code point at `pos`, raising on a bad sequence.
uint32_t nextOrThrow(std::string_view s, size_t& pos) {
  // Kept because decode is given pos to move, and the error must name where the sequence began.
  size_t at = pos;
  uint32_t c;
  if (!Utf8Codec::decode(s, pos, c)) throw Error("Invalid UTF-8 sequence at offset " + std::to_string(at));
  return c;
}

// Takes a string or a bytes object. The returned view owns nothing and is usable only while the
// argument's text lives.
std::string_view textArg(Args a, size_t i, const char* who) {
  const Value& v = arg<Value>(a, i);
  if (v.isString()) return v.str();
  if (auto b = v.bytes()) return b->view();
  throw Error(std::string(who) + " expects a string, got " + kindName(v.kind()));
}

}  // namespace

// The validate binding answers false for anything that is not a string, bytes included, where the
// others accept bytes through textArg.
const ClassInfo& Utf8::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Utf8>("brindle.sys.Utf8")
          .constructor<int64_t>()
          .method("addChar", &Utf8::addChar)
          .method("toString", &Utf8::toString)
          .property("length", [](Utf8& u) { return static_cast<int64_t>(u.buffer_.size()); })
          .staticMethod("encode", [](Args a) { return encode(textArg(a, 0, "Utf8.encode")); })
          .staticMethod("decode", [](Args a) { return decode(textArg(a, 0, "Utf8.decode")); })
          .staticMethod("iter", [](Args a) { iter(textArg(a, 0, "Utf8.iter"), arg<FunctionPtr>(a, 1)); })
          .staticMethod("length", [](Args a) { return length(textArg(a, 0, "Utf8.length")); })
          .staticMethod("charCodeAt",
                        [](Args a) { return charCodeAt(textArg(a, 0, "Utf8.charCodeAt"), arg<int64_t>(a, 1)); })
          .staticMethod("validate", [](const Value& v) { return v.isString() && validate(v.str()); })
          .staticMethod("sub",
                        [](Args a) {
                          int64_t len = a.size() > 2 && !a[2].isNull() ? arg<int64_t>(a, 2) : -1;
                          return sub(textArg(a, 0, "Utf8.sub"), arg<int64_t>(a, 1), len);
                        })
          .staticMethod("compare",
                        [](Args a) { return compare(textArg(a, 0, "Utf8.compare"), textArg(a, 1, "Utf8.compare")); })
          .build();
  return info;
}

Utf8::Utf8(int64_t size) {
  // The size is just a hint: at most 1048576 bytes are reserved up front, however large the
  // number, and zero or less reserves nothing.
  if (size > 0) buffer_.reserve(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
}

void Utf8::addChar(int64_t c) {
  // Checked at 64 bits, before narrowing; otherwise 0x100000041 would be cut to 0x41 and added as
  // "A".
  if (!Utf8Codec::isScalar(c)) throw Error("Not a Unicode code point: " + std::to_string(c));
  Utf8Codec::append(buffer_, static_cast<uint32_t>(c));
}

std::string Utf8::encode(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  // The cast to unsigned char stops sign extension: byte 0xE9 must become U+00E9, written as C3
  // A9.
  for (char ch : latin1) Utf8Codec::append(out, static_cast<unsigned char>(ch));
  return out;
}

std::string Utf8::decode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    size_t at = pos;
    uint32_t c = nextOrThrow(utf8, pos);
    if (c > 0xFF)
      throw Error("The character at offset " + std::to_string(at) + " has no ISO-8859-1 form");
    out += static_cast<char>(c);
  }
  return out;
}

void Utf8::iter(std::string_view s, const FunctionPtr& f) {
  // A null function is refused before any text is read.
  if (!f) throw Error("Utf8.iter expects a function");
  // Checked whole first, so that the callback never sees part of a text that then fails.
  if (!validate(s)) length(s);  // raises, naming the bad sequence
  for (size_t pos = 0; pos < s.size();) (*f)(static_cast<int64_t>(nextOrThrow(s, pos)));
}

int64_t Utf8::length(std::string_view s) {
  int64_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) nextOrThrow(s, pos);
  return n;
}

Value Utf8::charCodeAt(std::string_view s, int64_t index) {
  // A negative index gives null, just as one past the end does.
  if (index < 0) return {};
  size_t pos = 0;
  for (int64_t i = 0; pos < s.size(); ++i) {
    uint32_t c = nextOrThrow(s, pos);
    if (i == index) return static_cast<int64_t>(c);
  }
  return {};
}

bool Utf8::validate(std::string_view s) { return Utf8Codec::isValid(s); }

std::string Utf8::sub(std::string_view s, int64_t pos, int64_t len) {
  if (pos < 0) pos = 0;
  size_t at = 0;
  // Turns the code point position into a byte offset, stopping at the end, so a position past the
  // text gives an empty result. For "aéb" with pos 1 and len 1, at becomes 1 and end becomes 3,
  // which cuts out the two bytes of "é".
  for (int64_t i = 0; i < pos && at < s.size(); ++i) nextOrThrow(s, at);
  size_t end = at;
  for (int64_t i = 0; (len < 0 || i < len) && end < s.size(); ++i) nextOrThrow(s, end);
  return std::string(s.substr(at, end - at));
}

int64_t Utf8::compare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t x = nextOrThrow(a, i), y = nextOrThrow(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  // One text is a prefix of the other here, and the longer sorts after: "ab" against "a" gives 1.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace brindle::sys
