/*
 * Checks a byte buffer that reads and writes typed values at a moving position. The tests write
 * data, compare the raw bytes as hex text, move the position back and read the values again,
 * partly through the C++ methods and partly by name through call, get and set, as scripts do.
 * Reads and writes share one position, so most expectations depend on the calls before them.
 * Failing calls are followed by a check that content or position stayed as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Convert.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/window/UtilsEnums.h"

namespace brindle::display {
namespace {

// Lets a braced list of mixed types, such as {source, 1, 3}, turn into the vector of Values that
// call and construct take.
std::vector<Value> args(std::initializer_list<Value> values) {
  return values;
}

// Two lower-case digits a byte, high half first, so the bytes 0x00 0xab give "00ab". It reads the
// stored data and leaves the position alone.
std::string hex(const ByteArray& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : b.data()) out += {digits[byte >> 4], digits[byte & 15]};
  return out;
}

// Passes only for an Error with exactly this message. ADD_FAILURE does not stop the test, so the
// checks after a wrong read still run; an exception of another type leaves this function and fails
// the test.
void expectEndOfFile(const std::function<void()>& read) {
  try {
    read();
    ADD_FAILURE() << "read past the end";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "End of file was encountered");
  }
}

// Every typed write, its bytes in both orders, and the value read back.
TEST(ByteArray, RoundTripsEveryTypeInBothOrders) {
  // The write and read names may differ, so that the same bytes can be read as signed or unsigned:
  // 0x1FF is stored as ff and comes back as 255.
  struct Case {
    const char* write;
    const char* read;
    Value value;
    const char* big;
    const char* little;
    Value readBack;
  };
  // For 1e10 + 5, the value modulo 2^32 is 10000000005 - 2 * 4294967296 = 1410065413, which is
  // 0x540BE405. In the text row the prefix 0003 counts bytes, not characters, as the accented
  // letter takes two; the byte order swaps the prefix and leaves the text alone.
  const Case cases[] = {
      {"writeBoolean", "readBoolean", true, "01", "01", true},
      {"writeByte", "readByte", -2, "fe", "fe", -2},
      {"writeByte", "readUnsignedByte", 0x1FF, "ff", "ff", 255},  // the low 8 bits
      {"writeShort", "readShort", -2, "fffe", "feff", -2},
      {"writeShort", "readUnsignedShort", 0x1234, "1234", "3412", 0x1234},
      {"writeInt", "readInt", -123456789, "f8a432eb", "eb32a4f8", -123456789},
      {"writeInt", "readUnsignedInt", 4294967295.0, "ffffffff", "ffffffff", 4294967295LL},
      {"writeUnsignedInt", "readUnsignedInt", 0x89ABCDEF, "89abcdef", "efcdab89", 0x89ABCDEFLL},
      {"writeUnsignedInt", "readInt", 1e10 + 5, "540be405", "05e40b54", 0x540BE405},  // wraps
      {"writeFloat", "readFloat", 1.5, "3fc00000", "0000c03f", 1.5},
      {"writeDouble", "readDouble", -0.1, "bfb999999999999a", "9a9999999999b9bf", -0.1},
      {"writeUTF", "readUTF", "h\xC3\xA9", "000368c3a9", "030068c3a9", "h\xC3\xA9"},
  };
  for (const Case& c : cases) {
    for (bool little : {false, true}) {
      SCOPED_TRACE(std::string(c.write) + (little ? " little" : " big"));
      auto b = std::make_shared<ByteArray>();
      b->set("endian", little ? "littleEndian" : "bigEndian");
      b->call(c.write, args({c.value}));
      EXPECT_EQ(hex(*b), little ? c.little : c.big);
      // A write leaves the position behind its last byte, so it must go back to 0 before the value
      // can be read.
      EXPECT_EQ(b->position(), b->length());
      b->set("position", 0);
      Value got = b->call(c.read, {});
      EXPECT_TRUE(same(got, c.readBack)) << got.toString();
      EXPECT_EQ(b->bytesAvailable(), 0u);
      // The first read used up the bytes, so the same read must now fail.
      expectEndOfFile([&] { b->call(c.read, {}); });
    }
  }
}

// The array holds 00 05 61 62 63. readUTF takes the length 5 but finds three bytes of text, and
// must put the position back to before the length.
TEST(ByteArray, ReadingPastTheEndRaisesAndConsumesNothing) {
  ByteArray b;
  b.writeShort(5);  // announces five bytes of text
  b.writeUTFBytes("abc");
  b.setPosition(0);
  expectEndOfFile([&] { b.readUTF(); });
  EXPECT_EQ(b.position(), 0u);
  expectEndOfFile([&] { b.readUTFBytes(6); });
  expectEndOfFile([&] { b.readDouble(); });
  // Still at 0, the read takes 00 05 61 62, high byte first as no endian was set. One byte
  // remains, too few for the two that readBytes asks for next.
  EXPECT_EQ(b.readInt(), 0x00056162);
  ByteArray sink;
  expectEndOfFile([&] { b.readBytes(sink, 0, 2); });
  b.setPosition(100);  // past the end: reads fail, a write fills the gap
  expectEndOfFile([&] { b.readByte(); });
  b.writeByte(7);
  // The byte went to index 100, so the length is 101, and the gap from 5 to 99 holds zeros.
  EXPECT_EQ(b.length(), 101u);
  EXPECT_EQ(b.data()[50], 0);
}

TEST(ByteArray, TextInCharacterSets) {
  ByteArray b;
  b.writeMultiByte("\xC3\xA9t\xC3\xA9", "iso-8859-1");
  EXPECT_EQ(hex(b), "e974e9");
  b.writeMultiByte("A", "unicode");  // UTF-16, low byte first
  EXPECT_EQ(hex(b), "e974e94100");
  b.setPosition(0);
  // The set's name is matched whatever its case: it was written as "iso-8859-1".
  EXPECT_EQ(b.readMultiByte(3, "ISO-8859-1"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(b.readMultiByte(2, "unicode"), "A");
  b.clear();
  b.writeUTFBytes("\xFFok");  // not ASCII, nor UTF-8
  b.setPosition(0);
  // The us-ascii read replaces the bad byte with U+FFFD, which is EF BF BD in UTF-8. The UTF-8
  // read below hands the same byte back unchanged.
  EXPECT_EQ(b.readMultiByte(3, "us-ascii"), "\xEF\xBF\xBDok");
  b.setPosition(0);
  EXPECT_THROW(b.readMultiByte(1, "no-such-set"), Error);
  // An unknown set must fail without consuming the byte, or the next read would not find its three
  // bytes.
  EXPECT_EQ(b.position(), 0u);
  EXPECT_EQ(b.readMultiByte(3, "UTF-8"), "\xFFok");
  // One byte more than the two-byte length prefix can announce (65535). It must fail before
  // anything is written, so the length stays 3.
  EXPECT_THROW(b.writeUTF(std::string(65536, 'x')), Error);
  EXPECT_EQ(b.length(), 3u);

  // toString follows a byte order mark.
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{'h', 'i'}, "hi"},
      {{0xEF, 0xBB, 0xBF, 'h', 'i'}, "hi"},
      {{0xFF, 0xFE, 'h', 0, 'i', 0}, "hi"},
      {{0xFE, 0xFF, 0, 'h', 0, 'i'}, "hi"},
  };
  // The mark chooses the encoding and is not part of the text: all the rows give "hi".
  for (const Case& c : cases) EXPECT_EQ(ByteArray(c.bytes).toString(), c.text);
}

TEST(ByteArray, CompressesAndUncompressesWithEachAlgorithm) {
  std::string text;
  // 200 pieces of 9 characters make 1800 bytes, so the compressed form must stay under 450.
  for (int i = 0; i < 200; ++i) text += "brindle " + std::to_string(i % 7);
  for (const char* algorithm : {"zlib", "deflate"}) {
    SCOPED_TRACE(algorithm);
    auto b = std::make_shared<ByteArray>();
    b->writeUTFBytes(text);
    b->setPosition(3);  // the whole array is compressed whatever the position
    b->call("compress", args({algorithm}));
    EXPECT_LT(b->length(), text.size() / 4);
    EXPECT_EQ(b->position(), b->length());
    // Comparing two booleans checks both directions: zlib output starts with 0x78 and raw deflate
    // output does not.
    EXPECT_EQ(b->data()[0] == 0x78, std::string(algorithm) == "zlib");  // the zlib header
    // Taken before uncompress, which replaces the content of b in place; the deflate branch needs
    // the compressed bytes again.
    auto copy = ByteArray::fromBytes(*b->toBytes());
    b->call("uncompress", args({algorithm}));
    EXPECT_EQ(b->position(), 0u);
    EXPECT_EQ(b->toString(), text);
    if (std::string(algorithm) == "deflate") {
      // inflate takes no algorithm and undoes "deflate".
      copy->call("inflate", {});
      EXPECT_EQ(copy->toString(), text);
    }
  }
  auto b = std::make_shared<ByteArray>();
  b->writeUTFBytes(text);
  b->call("compress", {});  // zlib by default
  std::vector<uint8_t> compressed = b->data();
  // A zlib stream ends in a four-byte checksum, so dropping six bytes also cuts into the
  // compressed data.
  auto corrupt =
      std::make_shared<ByteArray>(std::vector<uint8_t>(compressed.begin(), compressed.end() - 6));
  corrupt->setPosition(2);
  try {
    corrupt->call("uncompress", {});
    ADD_FAILURE() << "truncated data decompressed";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "There was an error decompressing the data");
  }
  EXPECT_EQ(corrupt->length(), compressed.size() - 6);  // left as it was
  EXPECT_EQ(corrupt->position(), 2u);
  auto junk = std::make_shared<ByteArray>(std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_THROW(junk->call("uncompress", {}), Error);
  EXPECT_THROW(junk->call("uncompress", args({"deflate"})), Error);
  // "lzma" is a named constant of CompressionAlgorithm, yet compress refuses it just like the
  // unknown "gzip". The hex check below shows that none of these failures touched the data.
  EXPECT_THROW(junk->call("compress", args({"lzma"})), Error);
  EXPECT_THROW(junk->call("compress", args({"gzip"})), Error);
  EXPECT_EQ(hex(*junk), "01020304");
}

TEST(ByteArray, ScriptSizesAndIndexesAreChecked) {
  const ClassInfo& cls = ByteArray::staticClassInfo();
  // A number given to the constructor is a length, and the new bytes are zero.
  auto b = std::dynamic_pointer_cast<ByteArray>(cls.construct(args({4})));
  EXPECT_EQ(hex(*b), "00000000");
  b->call("set", args({1, 0x1AB}));
  // Index 5 in an array of 4 makes the length 6: index 4 is filled with zero and -1 is stored as
  // its low 8 bits, ff.
  b->call("set", args({5, -1}));  // grows
  EXPECT_EQ(hex(*b), "00ab000000ff");
  EXPECT_EQ(b->call("get", args({5})).toInt(), 255);
  // Reading beyond the end gives null, even for an index no integer type could hold, while a
  // negative or NaN index is an error.
  EXPECT_TRUE(b->call("get", args({6})).isNull());
  EXPECT_TRUE(b->call("get", args({1e300})).isNull());
  EXPECT_THROW(b->call("get", args({-1})), Error);
  EXPECT_THROW(b->call("get", args({std::nan("")})), Error);
  // Sizes, positions and indexes share the same rules: negative, NaN, far too large and
  // non-numeric values are refused wherever a script can pass one.
  for (const Value& bad : {Value(-1), Value(std::nan("")), Value(1e12), Value("lots")}) {
    SCOPED_TRACE(bad.toString());
    EXPECT_THROW(b->set("length", bad), Error);
    EXPECT_THROW(b->set("position", bad), Error);
    EXPECT_THROW(b->call("set", args({bad, 1})), Error);
    EXPECT_THROW(b->call("readUTFBytes", args({bad})), Error);
    EXPECT_THROW(cls.construct(args({bad})), Error);
  }
  EXPECT_THROW(b->set("endian", "middleEndian"), Error);
  // The refused value leaves the earlier byte order in place.
  EXPECT_EQ(b->get("endian").toString(), "bigEndian");
  b->set("position", 6);
  b->set("length", 2);  // the position follows the end back
  EXPECT_EQ(b->get("position").toInt(), 2);
  EXPECT_EQ(b->get("bytesAvailable").toInt(), 0);

  // writeBytes and readBytes, between arrays, with Bytes and with the array itself.
  auto source = std::make_shared<ByteArray>(std::vector<uint8_t>{1, 2, 3, 4, 5});
  // The position is 2, so the source bytes 2, 3 and 4 land at index 2, followed by "xy" (78 79).
  b->call("writeBytes", args({source, 1, 3}));
  b->call("writeBytes", args({Bytes::ofString("xy")}));
  EXPECT_EQ(hex(*b), "00ab0203047879");
  // An offset of 6 lies outside the 5 source bytes, and 2 + 4 = 6 runs past their end. The next
  // hex check would show any byte these calls had written.
  EXPECT_THROW(b->call("writeBytes", args({source, 6})), Error);
  EXPECT_THROW(b->call("writeBytes", args({source, 2, 4})), Error);
  EXPECT_THROW(b->call("writeBytes", args({"text"})), Error);
  // Source and destination are the same array, which grows while its first two bytes, 00 ab, are
  // appended.
  b->call("writeBytes", args({b, 0, 2}));
  EXPECT_EQ(hex(*b), "00ab020304787900ab");
  // From position 3 two bytes remain, 4 and 5, and they overwrite indexes 1 and 2 of b.
  source->setPosition(3);
  source->call("readBytes", args({b, 1}));  // the rest of source over b, from index 1
  EXPECT_EQ(hex(*b), "0004050304787900ab");
  EXPECT_EQ(b->position(), 9u);  // the destination's position does not move
  EXPECT_THROW(source->call("readBytes", args({Value()})), Error);

  auto fromBytes = cls.callStatic("fromBytes", args({Bytes::ofString("abc")})).as<ByteArray>();
  ASSERT_TRUE(fromBytes);
  EXPECT_EQ(fromBytes->toString(), "abc");
  EXPECT_EQ(fromBytes->call("toBytes", {}).bytes()->toString(), "abc");
  // Given Bytes, the constructor takes them as content rather than as a length.
  EXPECT_EQ(
      std::dynamic_pointer_cast<ByteArray>(cls.construct(args({Bytes::ofString("q")})))->toString(),
      "q");
  fromBytes->call("clear", {});
  EXPECT_EQ(fromBytes->length(), 0u);
}

TEST(ByteArray, ConstantClasses) {
  EXPECT_EQ(Endian::staticClassInfo().getStatic("LITTLE_ENDIAN").toString(), "littleEndian");
  EXPECT_EQ(Endian::staticClassInfo().getStatic("BIG_ENDIAN").toString(), "bigEndian");
  const ClassInfo& algorithms = CompressionAlgorithm::staticClassInfo();
  EXPECT_EQ(algorithms.getStatic("ZLIB").toString(), "zlib");
  EXPECT_EQ(algorithms.getStatic("DEFLATE").toString(), "deflate");
  EXPECT_EQ(algorithms.getStatic("LZMA").toString(), "lzma");
  EXPECT_FALSE(algorithms.canConstruct());
}

}  // namespace
}  // namespace brindle::display
