/*
 * Builds bulk, text and number reads on the single virtual readInto, which may deliver fewer bytes
 * than asked and gives 0 only at the end. Reads of a fixed size therefore loop until they have
 * everything, and multi-byte numbers go through readOrdered, which applies bigEndian. When the
 * stream ends too early they raise END_OF_STREAM, and nothing here puts back the bytes already
 * taken.
 */
#include "stdlib/Input.h"

#include <bit>

#include "core/ClassBuilder.h"

namespace brindle::io {

const ClassInfo& Input::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Input>("brindle.io.Input")
      .field("bigEndian", &Input::bigEndian)
      .method("readByte", &Input::readByte)
      .method("readBytes", [](Input& in, Args a) {
        auto dest = arg<BytesPtr>(a, 0);
        if (!dest) throw Error("readBytes: no buffer to read into");
        return in.readBytes(*dest, arg<int64_t>(a, 1), arg<int64_t>(a, 2));
      })
      .method("readFullBytes", [](Input& in, Args a) {
        auto dest = arg<BytesPtr>(a, 0);
        if (!dest) throw Error("readFullBytes: no buffer to read into");
        in.readFullBytes(*dest, arg<int64_t>(a, 1), arg<int64_t>(a, 2));
      })
      .method("read", &Input::read)
      .method("readAll", [](Input& in, Args a) { return in.readAll(arg<int64_t>(a, 0)); })
      .method("readLine", &Input::readLine)
      .method("readString", &Input::readString)
      .method("readUntil", &Input::readUntil)
      .method("readInt8", &Input::readInt8)
      .method("readInt16", &Input::readInt16)
      .method("readUInt16", &Input::readUInt16)
      .method("readInt24", &Input::readInt24)
      .method("readUInt24", &Input::readUInt24)
      .method("readInt32", &Input::readInt32)
      .method("readFloat", &Input::readFloat)
      .method("readDouble", &Input::readDouble)
      .method("close", [](Input& in, Args) { in.close(); })
      .build();
  return info;
}

int Input::readByte() {
  uint8_t b;
  readExact(&b, 1);
  return b;
}

void Input::readExact(uint8_t* dst, size_t n) {
  // A short delivery is normal: 10 bytes may arrive as 4 and then 6. Only a count of 0 means the
  // end.
  while (n > 0) {
    size_t got = readInto(dst, n);
    if (got == 0) throw Error(END_OF_STREAM);
    dst += got;
    n -= got;
  }
}

int64_t Input::readBytes(Bytes& dest, int64_t pos, int64_t len) {
  // Negatives are ruled out first; the sum of two non-negative int64_t values then fits in
  // uint64_t, so a huge `pos` or `len` cannot wrap round past the check.
  if (pos < 0 || len < 0 || static_cast<uint64_t>(pos) + static_cast<uint64_t>(len) > dest.length())
    throw Error("Out of bounds");
  // Must come before the read, or a count of 0 for an empty request would be taken for the end of
  // the stream.
  if (len == 0) return 0;
  size_t got = readInto(dest.data().data() + pos, static_cast<size_t>(len));
  if (got == 0) throw Error(END_OF_STREAM);
  return static_cast<int64_t>(got);
}

void Input::readFullBytes(Bytes& dest, int64_t pos, int64_t len) {
  if (pos < 0 || len < 0 || static_cast<uint64_t>(pos) + static_cast<uint64_t>(len) > dest.length())
    throw Error("Out of bounds");
  // If the stream ends early, `dest` already holds the bytes that arrived before the error.
  readExact(dest.data().data() + pos, static_cast<size_t>(len));
}

BytesPtr Input::read(int64_t n) {
  if (n < 0) throw Error("Negative length");
  Bytes::checkCapacity(static_cast<uint64_t>(n), "A read");
  // Grown as the bytes arrive, so that a large count on a short stream allocates nothing.
  auto out = std::make_shared<Bytes>();
  std::vector<uint8_t>& data = out->data();
  uint8_t chunk[16384];
  while (data.size() < static_cast<size_t>(n)) {
    // For n = 20000 the first request is for 16384 bytes and, if that is filled, the second for
    // 3616, so no byte past `n` is consumed.
    size_t want = std::min(sizeof chunk, static_cast<size_t>(n) - data.size());
    size_t got = readInto(chunk, want);
    if (got == 0) throw Error(END_OF_STREAM);
    data.insert(data.end(), chunk, chunk + got);
  }
  return out;
}

BytesPtr Input::readAll(int64_t bufferSize) {
  // The size is only a hint for each request: zero or less gives 65536, and anything above 1 MiB
  // is cut to that.
  size_t chunkSize = bufferSize > 0 ? static_cast<size_t>(std::min<int64_t>(bufferSize, 1 << 20)) : 65536;
  auto out = std::make_shared<Bytes>();
  std::vector<uint8_t>& data = out->data();
  for (;;) {
    size_t at = data.size();
    // Grows by a whole chunk, reads straight into the new space, then shrinks to what arrived, so
    // the zero filler never stays in the result.
    data.resize(at + chunkSize);
    size_t got = readInto(data.data() + at, chunkSize);
    data.resize(at + got);
    if (got == 0) break;
    Bytes::checkCapacity(data.size(), "The input");
  }
  return out;
}

std::string Input::readLine() {
  std::string line;
  uint8_t c;
  for (;;) {
    if (readInto(&c, 1) == 0) {
      // Text without a final newline still counts as a line; the error comes only when nothing was
      // read. "a\nb" gives "a", "b", then the error.
      if (line.empty()) throw Error(END_OF_STREAM);
      break;
    }
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
    if (line.size() > Bytes::kMaxLength) throw Error("readLine: the line is too long");
  }
  // Drops one "\r" at most, also when the stream ended without a "\n".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string Input::readString(int64_t len) {
  if (len < 0) throw Error("Negative length");
  Bytes::checkCapacity(static_cast<uint64_t>(len), "A read");
  // Straight into the text, grown as the bytes arrive (a large count on a short stream
  // allocates little).
  std::string out;
  const size_t want = static_cast<size_t>(len);
  while (out.size() < want) {
    size_t at = out.size();
    size_t step = std::min<size_t>(want - at, 65536);
    out.resize(at + step);
    size_t got = readInto(reinterpret_cast<uint8_t*>(out.data()) + at, step);
    out.resize(at + got);
    if (got == 0) throw Error(END_OF_STREAM);
  }
  return out;
}

std::string Input::readUntil(int end) {
  std::string out;
  for (;;) {
    int c = readByte();
    // Only the low byte of `end` counts, so -1 matches 0xFF. If the stream ends first, readByte
    // raises and the text gathered so far is dropped.
    if (c == (end & 0xFF)) return out;
    out.push_back(static_cast<char>(c));
    if (out.size() > Bytes::kMaxLength) throw Error("readUntil: the text is too long");
  }
}

// `n` must be at most 8, the size of the buffer.
uint64_t Input::readOrdered(int n) {
  uint8_t b[8];
  readExact(b, static_cast<size_t>(n));
  uint64_t v = 0;
  // Bytes 01 02 give 0x0102 (258) in big-endian order and 0x0201 (513) in little-endian. The byte
  // is widened to 64 bits before shifting, since shifts reach 56.
  for (int i = 0; i < n; ++i) v = bigEndian ? (v << 8 | b[i]) : (v | uint64_t{b[i]} << (8 * i));
  return v;
}

int Input::readInt8() { return static_cast<int8_t>(readByte()); }
int Input::readInt16() { return static_cast<int16_t>(readOrdered(2)); }
int Input::readUInt16() { return static_cast<int>(readOrdered(2)); }
int Input::readInt24() {
  int v = static_cast<int>(readOrdered(3));
  // Extends the sign from bit 23 by hand, as there is no 24-bit type to cast to: 0xFFFFFF becomes
  // -1 and 0x800000 becomes -8388608.
  return v & 0x800000 ? v - 0x1000000 : v;
}
int Input::readUInt24() { return static_cast<int>(readOrdered(3)); }
int32_t Input::readInt32() { return static_cast<int32_t>(readOrdered(4)); }
uint32_t Input::readUInt32() { return static_cast<uint32_t>(readOrdered(4)); }
// The bits are reinterpreted, not converted; widening the float to double is then exact.
double Input::readFloat() { return std::bit_cast<float>(static_cast<uint32_t>(readOrdered(4))); }
double Input::readDouble() { return std::bit_cast<double>(readOrdered(8)); }

}  // namespace brindle::io
