/*
 * Binds the byte stream to scripts and implements its typed writes. Script arguments are unpacked
 * in small lambdas where a method needs bytes, an input or a default; the other methods are bound
 * directly. Numbers pass through `writeOrdered`, which lays out their bytes, and the result goes
 * to the subclass's `writeFrom`.
 */
#include "stdlib/Output.h"

#include <bit>
#include <vector>

#include "core/ClassBuilder.h"
#include "stdlib/Input.h"

namespace brindle::io {

namespace {

const Bytes& bytesArg(Args a, size_t i, const char* what) {
  auto b = arg<Value>(a, i).bytes();
  if (!b) throw Error(std::string(what) + ": no bytes to write");
  return *b;
}

}  // namespace

const ClassInfo& Output::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Output>("brindle.io.Output")
      .field("bigEndian", &Output::bigEndian)
      .method("writeByte", &Output::writeByte)
      .method("writeBytes", [](Output& out, Args a) {
        return out.writeBytes(bytesArg(a, 0, "writeBytes"), arg<int64_t>(a, 1), arg<int64_t>(a, 2));
      })
      .method("writeFullBytes", [](Output& out, Args a) {
        out.writeFullBytes(bytesArg(a, 0, "writeFullBytes"), arg<int64_t>(a, 1), arg<int64_t>(a, 2));
      })
      .method("write", [](Output& out, Args a) { out.write(bytesArg(a, 0, "write")); })
      // A text argument is written from where it is, without a copy.
      .method("writeString", [](Output& out, Args a) {
        if (!a.empty() && a[0].isString()) {
          out.writeString(a[0].str());
        } else {
          out.writeString(arg<std::string>(a, 0));
        }
      })
      .method("writeInput", [](Output& out, Args a) {
        auto in = arg<InputPtr>(a, 0);
        if (!in) throw Error("writeInput: no input");
        out.writeInput(*in, arg<int64_t>(a, 1));
      })
      .method("writeInt8", &Output::writeInt8)
      .method("writeInt16", &Output::writeInt16)
      .method("writeUInt16", &Output::writeUInt16)
      .method("writeInt24", &Output::writeInt24)
      .method("writeUInt24", &Output::writeUInt24)
      .method("writeInt32", &Output::writeInt32)
      .method("writeFloat", &Output::writeFloat)
      .method("writeDouble", &Output::writeDouble)
      .method("flush", [](Output& out, Args) { out.flush(); })
      .method("close", [](Output& out, Args) { out.close(); })
      .build();
  return info;
}

void Output::writeByte(int value) {
  // Keeps the low 8 bits: 256 is written as 0 and -1 as 255.
  uint8_t b = static_cast<uint8_t>(value);
  writeFrom(&b, 1);
}

int64_t Output::writeBytes(const Bytes& src, int64_t pos, int64_t len) {
  // Neither value is negative by the time they are added, so the unsigned 64-bit sum cannot wrap
  // around and slip past the length test.
  if (pos < 0 || len < 0 || static_cast<uint64_t>(pos) + static_cast<uint64_t>(len) > src.length())
    throw Error("Out of bounds");
  writeFrom(src.data().data() + pos, static_cast<size_t>(len));
  return len;
}

void Output::writeInput(Input& input, int64_t bufferSize) {
  // A size of zero or less means 64 KiB, and larger requests are capped at 1 MiB, so a script
  // cannot ask for a huge buffer.
  std::vector<uint8_t> chunk(bufferSize > 0 ? static_cast<size_t>(std::min<int64_t>(bufferSize, 1 << 20)) : 65536);
  while (size_t got = input.readInto(chunk.data(), chunk.size())) writeFrom(chunk.data(), got);
}

void Output::writeOrdered(uint64_t v, int n) {
  uint8_t b[8];
  // Takes the low `n` bytes, lowest first: 0x0102 with n = 2 becomes 02 01, or 01 02 when
  // `bigEndian` is set.
  for (int i = 0; i < n; ++i) b[bigEndian ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
  writeFrom(b, static_cast<size_t>(n));
}

void Output::writeFloat(double value) {
  // Rounds to single precision before taking the bits: 1.0 gives 0x3f800000, written as 00 00 80
  // 3f in little-endian order.
  writeOrdered(std::bit_cast<uint32_t>(static_cast<float>(value)), 4);
}

void Output::writeDouble(double value) { writeOrdered(std::bit_cast<uint64_t>(value), 8); }

}  // namespace brindle::io
