/*
 * Gives scripts a growable byte buffer that is read and written at one shared position, in either
 * byte order, with text recoding through iconv and compression through zlib. Fixed-size numbers go
 * through readOrdered and writeOrdered, which rest on take and writeRaw; those two check the
 * bounds and move the position. Bulk copies, recoded text and access by index make checks of their
 * own. Script arguments first pass through the helpers at the top, which refuse sizes out of range
 * and reduce integers to 32 bits before the buffer is touched.
 */
#include "platform/display/media/ByteArray.h"

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/ClassBuilder.h"
#include "platform/display/window/UtilsEnums.h"

namespace brindle::display {

namespace {

[[noreturn]] void endOfFile() { throw Error("End of file was encountered"); }

// Called before a buffer grows, so that an oversized request fails with the contents and the
// position as they were.
void checkLength(size_t n) {
  if (n > ByteArray::kMaxLength) {
    throw Error("A ByteArray holds at most " + std::to_string(ByteArray::kMaxLength) + " bytes");
  }
}

// A length, offset or position from a script: a whole number from 0 to kMaxLength.
size_t sizeOf(const Value& v, const char* what) {
  double d = Conv<double>::from(v);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  // The check has to come before the cast, since converting an out-of-range double to an integer
  // is undefined.
  if (!(d >= 0 && d <= static_cast<double>(ByteArray::kMaxLength))) {
    throw Error(std::string("Parameter ") + what + " is out of range: " + v.toString());
  }
  // The cast drops a fraction: 2.7 becomes 2.
  return static_cast<size_t>(d);
}

size_t sizeArg(Args a, size_t i, const char* what) { return sizeOf(arg<Value>(a, i), what); }

// The low 32 bits of a script number, as the integer writes take them: -1 is 0xFFFFFFFF.
uint32_t bits32(Args a, size_t i) {
  // A missing argument is treated as null.
  const Value& v = i < a.size() ? a[i] : nullValue();
  if (v.isInt()) return static_cast<uint32_t>(v.intValue());
  double d = Conv<double>::from(v);
  // NaN and the infinities have no low bits to take, so they count as 0.
  if (!std::isfinite(d)) return 0;
  // Reduced modulo 2 to the 32nd by hand, because casting a double outside the range of uint32_t
  // is undefined. For example, 4294967297 gives 1, and -1.5 is cut to -1, then raised to
  // 4294967295 below.
  d = std::fmod(std::trunc(d), 4294967296.0);
  if (d < 0) d += 4294967296.0;
  return static_cast<uint32_t>(d);
}

// A missing or null argument means zlib. The result refers to one of the constants and not to the
// script's string, so it does not depend on the argument list.
const std::string& algorithmArg(Args a, size_t i) {
  if (i >= a.size() || a[i].isNull()) return CompressionAlgorithm::ZLIB;
  const std::string& name = a[i].str();
  for (const std::string* known :
       {&CompressionAlgorithm::ZLIB, &CompressionAlgorithm::DEFLATE, &CompressionAlgorithm::LZMA}) {
    if (name == *known) return *known;
  }
  throw Error("Parameter algorithm must be one of the accepted values");
}

bool isUtf8(const std::string& charSet) {
  std::string lower(charSet);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "utf-8" || lower == "utf8";
}

// Character set names as scripts write them, for iconv.
std::string iconvName(const std::string& charSet) {
  std::string lower(charSet);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The name the Flash-style API uses for UTF-16 in little-endian order.
  if (lower == "unicode") return "UTF-16LE";
  // Other names are passed on as written; recode raises the error if iconv does not know them.
  return charSet;
}

// Converts text between character sets (`charSet` names the script's side in errors). Input
// that does not decode is skipped a byte at a time, with `replacement` put in its place.
std::string recode(const std::string& from, const std::string& to, const uint8_t* bytes, size_t n,
                   const char* replacement, const std::string& charSet) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Error("Unknown character set: " + charSet);
  std::string out;
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  size_t inLeft = n;
  char buffer[4096];
  // One step of the conversion: appends what fits in the buffer to the output and returns 0 or the
  // errno of iconv. iconv itself advances the input pointer and the count left, so the loop
  // resumes where it stopped.
  auto run = [&](char** input, size_t* left) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t rc = iconv(cd, input, left, &o, &oLeft);
    out.append(buffer, o);
    return rc != static_cast<size_t>(-1) ? 0 : errno;
  };
  while (inLeft > 0) {
    int error = run(&in, &inLeft);
    // E2BIG only means that the output buffer is full. It has been emptied into the string by now,
    // so the next step goes on with the same input.
    if (error == 0 || error == E2BIG) continue;
    // EILSEQ or EINVAL: a byte that starts no character here, or a cut-off sequence.
    out += replacement;
    // Stepping over one byte guarantees progress; without it the same error would come back
    // forever.
    ++in, --inLeft;
  }
  while (run(nullptr, nullptr) == E2BIG) {
    // Flushing the shift state of stateful encodings.
  }
  iconv_close(cd);
  return out;
}

const char* const kReplacementCharacter = "\xEF\xBF\xBD";

std::string toUtf8(const std::string& charSet, const uint8_t* bytes, size_t n) {
  return recode(iconvName(charSet), "UTF-8", bytes, n, kReplacementCharacter, charSet);
}

// Compresses the whole input in one call, either as a bare deflate stream or inside the zlib
// wrapper. The same choice must be made when inflating, as neither form is accepted in place of
// the other.
std::vector<uint8_t> deflateAll(const std::vector<uint8_t>& in, bool raw) {
  z_stream z{};
  int windowBits = raw ? -15 : 15;  // negative: no zlib header and checksum
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw Error("There was an error compressing the data");
  }
  // The bound lets one Z_FINISH call do all the work.
  std::vector<uint8_t> out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = ::deflate(&z, Z_FINISH);
  // Ended before the result is tested, so that zlib's state is released on failure too.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw Error("There was an error compressing the data");
  // The bound is a worst case; this cuts the vector down to the bytes really written.
  out.resize(z.total_out);
  return out;
}

// Inflates into a vector that doubles as it fills, as the size of the result is not known
// beforehand. Only reaching the end of the stream counts as success, so truncated input is an
// error and not a shorter result.
std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& in, bool raw) {
  z_stream z{};
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) {
    throw Error("There was an error decompressing the data");
  }
  // The first guess is twice the input, kept between 1024 bytes and the limit: 100 bytes of input
  // start with 1024, and 5000 start with 10000, which then grows to 20000.
  std::vector<uint8_t> out(std::clamp<size_t>(in.size() * 2, 1024, ByteArray::kMaxLength));
  int rc = Z_OK;
  while (true) {
    if (z.total_out == out.size()) {
      if (out.size() >= ByteArray::kMaxLength) break;  // reported below as too large
      out.resize(std::min(out.size() * 2, ByteArray::kMaxLength));
    }
    // Set again on each pass because a resize may have moved the vector; total_out tells how much
    // is already in it.
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = ::inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR means no progress was possible. With the output full, the next pass makes room
    // and goes on; with room left, the input has run out.
    if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_out == 0)) continue;
    break;  // bad data, or input that ends before the stream does
  }
  // Saved first, so that the count is not read from a stream that has been ended.
  size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END && produced >= ByteArray::kMaxLength) {
    throw Error("The uncompressed data is longer than the " +
                std::to_string(ByteArray::kMaxLength) + " bytes a ByteArray holds");
  }
  if (rc != Z_STREAM_END) throw Error("There was an error decompressing the data");
  out.resize(produced);
  return out;
}

}  // namespace

const ClassInfo& ByteArray::staticClassInfo() {
  using B = ByteArray;
  // Most entries bind straight to a method. Lambdas stand where an argument needs sizeArg or
  // bits32, where null needs its own message, or where several types are accepted.
  static const ClassInfo info = ClassBuilder<ByteArray>("brindle.utils.ByteArray")
      .base<Bytes>()
      .constructor([](Args a) -> ObjectPtr {
        // A length, or the bytes to start with.
        if (auto bytes = arg<Value>(a, 0).bytes()) return fromBytes(*bytes);
        auto b = std::make_shared<B>();
        b->setLength(sizeArg(a, 0, "length"));
        return b;
      })
      .property("length", [](B& b) { return static_cast<int64_t>(b.length()); },
                [](B& b, const Value& v) { b.setLength(sizeOf(v, "length")); })
      .property("position", [](B& b) { return static_cast<int64_t>(b.position()); },
                [](B& b, const Value& v) { b.setPosition(sizeOf(v, "position")); })
      .property("bytesAvailable", [](B& b) { return static_cast<int64_t>(b.bytesAvailable()); })
      .property("endian", &B::endian, &B::setEndian)
      .field("objectEncoding", &B::objectEncoding)
      .method("readBoolean", &B::readBoolean)
      .method("readByte", &B::readByte)
      .method("readUnsignedByte", &B::readUnsignedByte)
      .method("readShort", &B::readShort)
      .method("readUnsignedShort", &B::readUnsignedShort)
      .method("readInt", &B::readInt)
      .method("readUnsignedInt", &B::readUnsignedInt)
      .method("readFloat", &B::readFloat)
      .method("readDouble", &B::readDouble)
      .method("readUTF", &B::readUTF)
      .method("readUTFBytes", [](B& b, Args a) { return b.readUTFBytes(sizeArg(a, 0, "length")); })
      .method("readMultiByte", [](B& b, Args a) {
        return b.readMultiByte(sizeArg(a, 0, "length"), arg<std::string>(a, 1));
      })
      .method("readBytes", [](B& b, Args a) {
        auto dest = arg<ByteArrayPtr>(a, 0);
        if (!dest) throw Error("Parameter bytes must be non-null");
        b.readBytes(*dest, sizeArg(a, 1, "offset"), sizeArg(a, 2, "length"));
      })
      .method("writeBoolean", &B::writeBoolean)
      .method("writeByte", [](B& b, Args a) { b.writeByte(bits32(a, 0)); })
      .method("writeShort", [](B& b, Args a) { b.writeShort(bits32(a, 0)); })
      .method("writeInt", [](B& b, Args a) { b.writeInt(bits32(a, 0)); })
      .method("writeUnsignedInt", [](B& b, Args a) { b.writeInt(bits32(a, 0)); })
      .method("writeFloat", &B::writeFloat)
      .method("writeDouble", &B::writeDouble)
      .method("writeUTF", &B::writeUTF)
      .method("writeUTFBytes", &B::writeUTFBytes)
      .method("writeMultiByte", &B::writeMultiByte)
      .method("writeBytes", [](B& b, Args a) {
        // From another ByteArray or from plain bytes, such as a file's contents.
        const Value& source = arg<Value>(a, 0);
        size_t offset = sizeArg(a, 1, "offset"), length = sizeArg(a, 2, "length");
        // Both branches pass the source's own vector and not a copy; writeBytes recognises its own
        // buffer by address when an array is written to itself.
        if (auto other = source.as<B>()) return b.writeBytes(other->data(), offset, length);
        if (auto bytes = source.bytes()) return b.writeBytes(bytes->data(), offset, length);
        if (source.isNull()) throw Error("Parameter bytes must be non-null");
        throw Error("Parameter bytes must be a ByteArray or Bytes, not " + source.toString());
      })
      .method("clear", &B::clear)
      .method("toString", [](B& b, Args) { return b.toString(); })
      .method("compress", [](B& b, Args a) { b.compress(algorithmArg(a, 0)); })
      .method("uncompress", [](B& b, Args a) { b.uncompress(algorithmArg(a, 0)); })
      .method("deflate", [](B& b, Args) { b.compress(CompressionAlgorithm::DEFLATE); })
      .method("inflate", [](B& b, Args) { b.uncompress(CompressionAlgorithm::DEFLATE); })
      .method("get", [](B& b, Args a) {
        double index = arg<double>(a, 0);
        // The negated test refuses NaN along with negative indexes.
        if (!(index >= 0)) throw Error("Index out of range: " + arg<Value>(a, 0).toString());
        // Compared as doubles, so a huge index or infinity gives null here and never reaches the
        // cast.
        if (index >= static_cast<double>(b.length())) return Value();  // past the end
        return b.byteAt(static_cast<size_t>(index));
      })
      .method("set", [](B& b, Args a) { b.setByteAt(sizeArg(a, 0, "index"), bits32(a, 1)); })
      .method("toBytes", &B::toBytes)
      .staticMethod("fromBytes", [](const BytesPtr& bytes) {
        if (!bytes) throw Error("Parameter bytes must be non-null");
        return fromBytes(*bytes);
      })
      .build();
  return info;
}

std::shared_ptr<ByteArray> ByteArray::fromBytes(const Bytes& bytes) {
  // The new array starts at position 0 in big-endian order, whatever kind of buffer the bytes come
  // from; clone is the one that carries such state over.
  return std::make_shared<ByteArray>(bytes.data());
}

void ByteArray::setLength(size_t length) {
  checkLength(length);
  data().resize(length);
  // Only a position past the new end moves: at position 8, shrinking to 5 gives 5, while growing
  // to 20 leaves 8.
  position_ = std::min(position_, length);
}

void ByteArray::setPosition(size_t position) {
  checkLength(position);
  position_ = position;
}

const std::string& ByteArray::endian() const {
  return littleEndian ? Endian::littleEndian : Endian::bigEndian;
}

void ByteArray::setEndian(const std::string& endian) {
  if (endian == Endian::littleEndian) {
    littleEndian = true;
  } else if (endian == Endian::bigEndian) {
    littleEndian = false;
  } else {
    throw Error("Parameter endian must be one of the accepted values");
  }
}

// Checks, then advances, so a read that fails leaves the position alone. The pointer is into the
// buffer itself and holds only until the buffer is next resized or replaced.
const uint8_t* ByteArray::take(size_t n) {
  if (bytesAvailable() < n) endOfFile();
  const uint8_t* p = data().data() + position_;
  position_ += n;
  return p;
}

// All writes at the position end here. The source must not lie inside this buffer, as the resize
// may move it; writeBytes makes a copy for that case.
void ByteArray::writeRaw(const void* bytes, size_t n) {
  size_t end = position_ + n;
  checkLength(end);
  // Resizing also zero-fills a gap: writing 2 bytes at position 6 of a 4-byte buffer makes it 8
  // long, with bytes 4 and 5 zero.
  if (end > data().size()) data().resize(end);
  if (n) std::memcpy(data().data() + position_, bytes, n);
  position_ = end;
}

uint64_t ByteArray::readOrdered(size_t n) {
  const uint8_t* p = take(n);
  uint64_t v = 0;
  // Takes the most significant byte first, from whichever end holds it: the bytes 01 02 give 258
  // in big-endian order and 513 in little-endian.
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[littleEndian ? n - 1 - i : i];
  return v;
}

// The mirror of readOrdered; n may be at most 8, the size of the local buffer. Bits of v above the
// n bytes are dropped.
void ByteArray::writeOrdered(uint64_t v, size_t n) {
  uint8_t buffer[8];
  for (size_t i = 0; i < n; ++i) {
    buffer[littleEndian ? i : n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
  writeRaw(buffer, n);
}

int ByteArray::readUnsignedByte() { return *take(1); }
int ByteArray::readUnsignedShort() { return static_cast<int>(readOrdered(2)); }
uint32_t ByteArray::readUnsignedInt() { return static_cast<uint32_t>(readOrdered(4)); }

double ByteArray::readFloat() {
  auto bits = static_cast<uint32_t>(readOrdered(4));
  float f;
  // Copying the bits is the defined way to reinterpret them; a pointer cast would break the
  // aliasing rules.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double ByteArray::readDouble() {
  uint64_t bits = readOrdered(8);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string ByteArray::readUTF() {
  size_t start = position_;
  size_t n = static_cast<size_t>(readUnsignedShort());
  if (bytesAvailable() < n) {
    // The count has been read by now, so the position must go back to before it.
    position_ = start;  // a failed read consumes nothing
    endOfFile();
  }
  return readUTFBytes(n);
}

std::string ByteArray::readUTFBytes(size_t length) {
  const uint8_t* p = take(length);
  return std::string(reinterpret_cast<const char*>(p), length);
}

std::string ByteArray::readMultiByte(size_t length, const std::string& charSet) {
  // Text already in UTF-8 is returned byte for byte, so malformed sequences are kept here and not
  // replaced.
  if (isUtf8(charSet)) return readUTFBytes(length);
  if (bytesAvailable() < length) endOfFile();
  // Recode before moving the position, so that an unknown character set consumes nothing.
  std::string text = toUtf8(charSet, data().data() + position_, length);
  position_ += length;
  return text;
}

void ByteArray::readBytes(ByteArray& dest, size_t offset, size_t length) {
  if (length == 0) length = bytesAvailable();
  if (bytesAvailable() < length) endOfFile();
  // Checked before the position moves, so a copy too large for the target consumes nothing.
  checkLength(offset + length);
  // Copied first: `dest` may be this array, and growing it may move the bytes.
  std::vector<uint8_t> chunk(data().begin() + position_, data().begin() + position_ + length);
  position_ += length;
  // The target only ever grows, and its own position is not moved. Copying 3 bytes to offset 5 of
  // an empty array makes it 8 long, with five zeros in front.
  if (dest.data().size() < offset + length) dest.data().resize(offset + length);
  std::copy(chunk.begin(), chunk.end(), dest.data().begin() + offset);
}

void ByteArray::writeByte(uint32_t v) { writeOrdered(v & 0xFF, 1); }
void ByteArray::writeShort(uint32_t v) { writeOrdered(v & 0xFFFF, 2); }
void ByteArray::writeInt(uint32_t v) { writeOrdered(v, 4); }

void ByteArray::writeFloat(double v) {
  // Narrowing to single precision loses digits: 0.1 reads back as about 0.10000000149.
  auto f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  writeOrdered(bits, 4);
}

void ByteArray::writeDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  writeOrdered(bits, 8);
}

void ByteArray::writeUTF(const std::string& text) {
  // The count in front of the text is 16 bits wide and counts bytes, not characters.
  if (text.size() > 0xFFFF) {
    throw Error("writeUTF takes at most 65535 bytes of text, not " + std::to_string(text.size()));
  }
  // Checks the count and the text together; otherwise the count could be written and the text then
  // refused.
  checkLength(position_ + 2 + text.size());
  writeShort(static_cast<uint32_t>(text.size()));
  writeUTFBytes(text);
}

void ByteArray::writeMultiByte(const std::string& text, const std::string& charSet) {
  if (isUtf8(charSet)) return writeUTFBytes(text);
  // Characters the set lacks become "?".
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::string coded =
      recode("UTF-8", iconvName(charSet) + "//TRANSLIT", bytes, text.size(), "", charSet);
  writeRaw(coded.data(), coded.size());
}

void ByteArray::writeBytes(const std::vector<uint8_t>& source, size_t offset, size_t length) {
  if (&source == &data()) {
    std::vector<uint8_t> copy = source;  // growing this array would move the bytes being read
    // The copy has another address, so this call goes on to the code below and does not recurse
    // again.
    return writeBytes(copy, offset, length);
  }
  if (offset > source.size()) throw Error("The supplied index is out of bounds");
  if (length == 0) length = source.size() - offset;
  // Subtracting is sound because offset is known to be within the source, while offset + length
  // could wrap around. With 10 bytes and offset 4, length 0 becomes 6 and length 7 is refused.
  if (length > source.size() - offset) throw Error("The supplied index is out of bounds");
  writeRaw(source.data() + offset, length);
}

void ByteArray::clear() {
  data().clear();
  // Asks for the memory back as well, which clear on a vector does not do. Byte order and object
  // encoding stay as they are.
  data().shrink_to_fit();
  position_ = 0;
}

std::string ByteArray::toString() const {
  const uint8_t* p = data().data();
  size_t n = data().size();
  // The position plays no part: the whole buffer is decoded. Without a mark the bytes are returned
  // unchanged, as UTF-8.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    return std::string(reinterpret_cast<const char*>(p) + 3, n - 3);
  }
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return toUtf8("UTF-16LE", p + 2, n - 2);
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return toUtf8("UTF-16BE", p + 2, n - 2);
  return std::string(reinterpret_cast<const char*>(p), n);
}

void ByteArray::compress(const std::string& algorithm) {
  if (algorithm == CompressionAlgorithm::LZMA) throw Error("LZMA compression is not supported");
  // Empty stays empty, with no header written for it, and uncompress skips empty data in the same
  // way.
  if (data().empty()) return;
  // The buffer is replaced only after the helper has returned, so an error in it leaves the old
  // contents in place.
  data() = deflateAll(data(), algorithm == CompressionAlgorithm::DEFLATE);
  position_ = data().size();
}

void ByteArray::uncompress(const std::string& algorithm) {
  if (algorithm == CompressionAlgorithm::LZMA) throw Error("LZMA compression is not supported");
  if (data().empty()) return;
  data() = inflateAll(data(), algorithm == CompressionAlgorithm::DEFLATE);
  position_ = 0;
}

Value ByteArray::byteAt(size_t index) const {
  if (index >= data().size()) return {};
  return static_cast<int64_t>(data()[index]);
}

void ByteArray::setByteAt(size_t index, uint32_t value) {
  if (index >= data().size()) {
    // The index itself may equal the limit, so the length it leads to is checked here.
    checkLength(index + 1);
    data().resize(index + 1);
  }
  // Keeps the low 8 bits: 256 stores 0, and a script's -1 stores 255.
  data()[index] = static_cast<uint8_t>(value);
}

BytesPtr ByteArray::clone() const {
  // The vector is copied, so the two arrays change independently from here on.
  auto copy = std::make_shared<ByteArray>(data());
  copy->position_ = position_;
  copy->littleEndian = littleEndian;
  copy->objectEncoding = objectEncoding;
  return copy;
}

}  // namespace brindle::display
