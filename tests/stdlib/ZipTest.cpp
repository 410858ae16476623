/*
 * Checks deflate streams and ZIP archives in both directions, with zlib's CRC, Info-ZIP's tools
 * and Python as independent parties. Entries are records built by `entry`, deflated in place by
 * `Writer::compress` where a test wants that, written through `archiveOf` or a file stream, then
 * read back by `unzip` or `Reader::readZip`. The fixture goes the opposite way: it lays out known
 * files, has `zip` or Python pack them, and compares the reader's result with the contents it
 * kept. Damaged archives are made by overwriting bytes of a good one, so those cases depend on the
 * exact header layout that the writer produces.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "core/ErrorOf.h"
#include "project/TempDir.h"
#include "stdlib/BytesInput.h"
#include "stdlib/BytesOutput.h"
#include "stdlib/Compress.h"
#include "stdlib/File.h"
#include "stdlib/FileInput.h"
#include "stdlib/FileOutput.h"
#include "stdlib/Reader.h"
#include "stdlib/Uncompress.h"
#include "stdlib/Writer.h"
#include "stdlib/Shell.h"

namespace brindle {
namespace {

using test::shellQuoted;
using test::ShellResult;
using test::shell;
using test::TempDir;

// The same `n` and `seed` give the same bytes on each run, so a failure can be repeated. The cast
// keeps the low 8 bits of each 32-bit number, which leaves data that deflate cannot usefully
// shrink.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The number in a line is the length so far modulo 97, taken before the line is appended: the
// first lines end in 0, 46 and 93. The final cut may fall inside a line, and a shorter result is a
// prefix of a longer one.
std::string repeated(size_t n) {
  std::string s;
  while (s.size() < n) s += "the quick brown fox jumps over the lazy dog " + std::to_string(s.size() % 97) + "\n";
  return s.substr(0, n);
}

// 0 is zlib's starting value for a CRC-32, and `crc32_z` takes a `size_t` length, so the size
// needs no narrowing.
uint32_t crcOf(const std::string& s) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

TEST(Deflate, RoundTripsAtEveryLevel) {
  const std::string inputs[] = {"", "a", repeated(100000), randomBytes(65536, 1)};
  for (const std::string& in : inputs) {
    for (int level : {0, 1, 6, 9}) {
      for (bool raw : {false, true}) {
        BytesPtr packed = zip::Compress::run(Bytes(in), level, raw);
        // Negative window bits tell zlib to expect raw deflate data without the zlib header and
        // checksum. The sign has to agree with the `raw` flag given to `run` above, or the stream
        // is not recognised.
        BytesPtr back = zip::Uncompress::run(*packed, raw ? -15 : 15);
        EXPECT_EQ(back->toString(), in) << in.size() << " bytes, level " << level << (raw ? " raw" : "");
      }
    }
  }
  // Highly repetitive text shrinks.
  EXPECT_LT(zip::Compress::run(Bytes(repeated(100000)), 9)->length(), 5000u);
}

TEST(Deflate, PieceByPieceMatchesTheWhole) {
  std::string in = repeated(50000);
  Bytes src(in);
  zip::Compress c(6);
  // Each call below is offered the entire rest of the input, so the stream can be told to finish
  // from the first call on. What does not fit in the chunk comes out of the following calls.
  c.setFlushMode("FINISH");
  std::string packed;
  Bytes chunk(777);
  int64_t at = 0;
  // One round fills at most 777 bytes. `read` moves the input position and `write` says how much
  // of the chunk is valid; the rest still holds bytes of an earlier round. The guard turns a codec
  // that never reports `done` into a failed comparison instead of an endless loop.
  for (int guard = 0; guard < 10000; ++guard) {
    RecordPtr r = c.execute(src, at, chunk, 0);
    at += r->get("read").toInt();
    packed += chunk.getString(0, r->get("write").toInt());
    if (r->get("done").toBool()) break;
  }
  c.close();
  c.close();  // a second close does nothing
  Bytes packedBytes(packed);
  zip::Uncompress u;
  std::string out;
  at = 0;
  // The text needs at least 65 rounds here, since 50000 / 777 is a little over 64, so state has to
  // survive from one call to the next.
  for (int guard = 0; guard < 10000; ++guard) {
    RecordPtr r = u.execute(packedBytes, at, chunk, 0);
    at += r->get("read").toInt();
    out += chunk.getString(0, r->get("write").toInt());
    if (r->get("done").toBool()) break;
  }
  EXPECT_EQ(out, in);
}

TEST(Deflate, BadDataIsAnErrorAndOutputIsCapped) {
  std::string packed = zip::Compress::run(Bytes(repeated(10000)), 6)->toString();
  EXPECT_NE(errorOf([] { zip::Uncompress::run(Bytes(std::string("not deflate data"))); })
                .find("Invalid compressed data at input byte"),
            std::string::npos);
  // Half a stream is valid as far as it goes but lacks its end marker, which has to be reported
  // differently from bytes that are no deflate data.
  EXPECT_NE(errorOf([&] { zip::Uncompress::run(Bytes(packed.substr(0, packed.size() / 2))); }).find("ends early"),
            std::string::npos);
  // A megabyte of zeros packs into about a kilobyte; a cap below its size stops it.
  BytesPtr bomb = zip::Compress::run(Bytes(std::string(1 << 20, '\0')), 9);
  EXPECT_LT(bomb->length(), 2000u);
  // The third argument limits the output, not the input: the packed data is under 2000 bytes, but
  // unpacking would pass 4096 on its way to 1048576.
  EXPECT_NE(errorOf([&] { zip::Uncompress::run(*bomb, 15, 4096); }).find("longer than the 4096 bytes allowed"),
            std::string::npos);
  EXPECT_EQ(errorOf([] { zip::Compress(12); }), "Compression level 12 is not from -1 to 9");
  EXPECT_EQ(errorOf([] { zip::Compress().setFlushMode("SOON"); }),
            "Not a flush mode: SOON (NO, SYNC, FULL, FINISH or BLOCK)");
}

// The record has neither `fileSize` nor `crc32`, and `Writer::write` accepts it like that.
// `timeMs` is a plain number of milliseconds, whereas `fileTime` of an entry that was read back is
// an object asked through `getTime`.
RecordPtr entry(const std::string& name, const std::string& data, double timeMs) {
  return Record::make({{"fileName", name},
                       {"fileTime", timeMs},
                       {"compressed", false},
                       {"data", Bytes::ofString(data)}});
}

std::string archiveOf(const std::vector<RecordPtr>& entries) {
  auto out = std::make_shared<io::BytesOutput>();
  auto list = Array::make();
  for (auto& e : entries) list->push(e);
  zip::Writer(out).write(list);
  return out->getBytes()->toString();
}

ArrayPtr readBytes(const std::string& archive) {
  return zip::Reader::readZip(std::make_shared<io::BytesInput>(Bytes::ofString(archive)));
}

// A whole number of seconds, so it passes unchanged through timestamps that count seconds: `kTime
// / 1000` is exactly 1700000000 as a `time_t`.
constexpr double kTime = 1700000000000.0;  // 2023-11-14 22:13:20 UTC

TEST(ZipWriter, ArchiveIsTestedListedAndExtractedByUnzip) {
  TempDir dir;
  std::string text = repeated(20000), binary = randomBytes(5000, 7);
  auto deflated = entry("docs/readme.txt", text, kTime);
  // Changes the record itself, so it has to come before the list of entries is written. The other
  // entries stay uncompressed, which gives the archive both methods.
  zip::Writer::compress(deflated, 9);
  // The trailing slash makes `docs/` a directory entry. The accented name is given as its UTF-8
  // bytes, and the same bytes are looked for on disk after extraction.
  std::vector<RecordPtr> entries = {entry("docs/", "", kTime), deflated, entry("bin/data.bin", binary, kTime),
                                    entry("caf\xc3\xa9.txt", "accent", kTime), entry("empty", "", kTime)};
  // Written through a file stream, as a script would.
  std::string path = dir.file("out.zip");
  {
    // The inner block ends with `close`, so the file is complete before `unzip` opens it.
    auto out = io::File::write(path);
    auto list = Array::make();
    for (auto& e : entries) list->push(e);
    zip::Writer(out).write(list);
    out->close();
  }
  ShellResult t = shell("unzip -t " + shellQuoted(path));
  EXPECT_EQ(t.code, 0) << t.output;
  EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;

  ShellResult v = shell("unzip -v " + shellQuoted(path));
  ASSERT_EQ(v.code, 0) << v.output;
  char crc[9];
  for (const std::string& content : {text, binary}) {
    // Zero-padded to eight digits as `unzip -v` prints it; the buffer's ninth byte is for the
    // terminator. Without the padding a CRC with leading zeros would be formatted differently from
    // the listing.
    std::snprintf(crc, sizeof crc, "%08x", crcOf(content));
    EXPECT_NE(v.output.find(crc), std::string::npos) << crc << "\n" << v.output;
  }
  EXPECT_NE(v.output.find("Defl:"), std::string::npos) << v.output;
  EXPECT_NE(v.output.find("Stored"), std::string::npos) << v.output;

  std::string into = dir.file("x");
  ShellResult x = shell("unzip -q -o " + shellQuoted(path) + " -d " + shellQuoted(into));
  ASSERT_EQ(x.code, 0) << x.output;
  EXPECT_EQ(TempDir::read(into + "/docs/readme.txt"), text);
  EXPECT_EQ(TempDir::read(into + "/bin/data.bin"), binary);
  EXPECT_EQ(TempDir::read(into + "/caf\xc3\xa9.txt"), "accent");
  EXPECT_TRUE(std::filesystem::is_directory(into + "/docs"));
  struct stat st;
  ASSERT_EQ(::stat((into + "/bin/data.bin").c_str(), &st), 0);
  // Compares UTC seconds, so the check also fails if the time is shifted by the machine's time
  // zone on its way through the archive.
  EXPECT_EQ(st.st_mtime, static_cast<time_t>(kTime / 1000));
}

TEST(ZipWriter, ManyEntriesGetZip64Records) {
  std::vector<RecordPtr> entries;
  // 70000 is more than the 65535 that the 16-bit count of the plain end record can hold. One entry
  // in a thousand has a byte of data, 70 in total, which keeps the archive small.
  for (int i = 0; i < 70000; ++i) entries.push_back(entry("f" + std::to_string(i), i % 1000 == 0 ? "x" : "", kTime));
  std::string archive = archiveOf(entries);
  // The end record says 0xFFFF entries and the ZIP64 record before it has the count.
  ASSERT_GE(archive.size(), 22u + 20u + 56u);
  // The end record is 22 bytes long when the archive has no comment, and the 20-byte ZIP64 locator
  // stands right before it. The size assertion above keeps both `substr` positions inside the
  // string.
  EXPECT_EQ(archive.substr(archive.size() - 22, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(archive.substr(archive.size() - 22 - 20, 4), std::string("PK\x06\x07", 4));
  TempDir dir;
  io::File::saveBytes(dir.file("many.zip"), Bytes(archive));
  // The exit code of the pipeline is that of `tail`, so the printed total is checked instead.
  ShellResult l = shell("unzip -l " + shellQuoted(dir.file("many.zip")) + " | tail -1");
  EXPECT_NE(l.output.find("70000 files"), std::string::npos) << l.output;
  EXPECT_EQ(readBytes(archive)->size(), 70000u);
}

// Files with known contents and times, zipped by Info-ZIP's zip in several ways.
class ZipMadeByZip : public ::testing::Test {
 protected:
  // A skip in `SetUp` also keeps the test body from running, so the tests below can take `zip` for
  // granted.
  void SetUp() override {
    if (shell("command -v zip").code != 0) GTEST_SKIP() << "zip is not installed";
    std::filesystem::create_directories(dir.file("src/sub/deeper"));
    files = {{"src/a.txt", repeated(30000)}, {"src/sub/b.bin", randomBytes(10000, 3)}, {"src/sub/deeper/c", "c"}};
    for (auto& [name, content] : files) {
      dir.write(name, content);
      setTime(dir.file(name));
    }
    // Directories come after the files, because creating a file inside a directory changes that
    // directory's modification time.
    for (const char* d : {"src/sub/deeper", "src/sub", "src"}) setTime(dir.file(d));
  }
  static void setTime(const std::string& path) {
    // Access time first, then modification time, both with zero nanoseconds.
    struct timespec times[2] = {{static_cast<time_t>(kTime / 1000), 0}, {static_cast<time_t>(kTime / 1000), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  ArrayPtr readFile(const std::string& name) { return zip::Reader::readZip(io::File::read(dir.file(name))); }
  // Returns the first entry of that name, or null if there is none; callers check for null before
  // they use the record.
  RecordPtr find(const ArrayPtr& entries, const std::string& name) {
    for (const Value& e : *entries) {
      if (e.record()->get("fileName").str() == name) return e.record();
    }
    return nullptr;
  }
  TempDir dir;
  // The order counts: the test of streamed archives takes `files[0]` to be `src/a.txt`.
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(ZipMadeByZip, StoredDeflatedAndZip64ArchivesReadBack) {
  struct Case {
    const char* archive;
    const char* options;
    bool deflated;
  };
  const Case cases[] = {{"stored.zip", "-0", false}, {"deflated.zip", "-9", true}, {"zip64.zip", "-fz", true}};
  for (const Case& c : cases) {
    // Runs inside the temporary directory so that the stored names start with `src/` and not with
    // an absolute path.
    ShellResult z = shell("cd " + shellQuoted(dir.file("")) + " && zip -q -r " + c.options + " " + c.archive + " src");
    ASSERT_EQ(z.code, 0) << z.output;
    ArrayPtr entries = readFile(c.archive);
    ASSERT_EQ(entries->size(), 6u) << c.archive;  // three directories, three files
    EXPECT_EQ(entries->at(0).record()->get("fileName").str(), "src/") << c.archive;
    for (const char* d : {"src/sub/", "src/sub/deeper/"}) EXPECT_TRUE(find(entries, d)) << c.archive << " " << d;
    for (auto& [name, content] : files) {
      RecordPtr e = find(entries, name);
      ASSERT_TRUE(e) << c.archive << " " << name;
      EXPECT_EQ(e->get("fileSize").toInt(), static_cast<int64_t>(content.size())) << name;
      EXPECT_EQ(e->get("crc32").toInt(), static_cast<int64_t>(crcOf(content))) << name;
      EXPECT_EQ(callMember(e->get("fileTime"), "getTime", {}).toFloat(), kTime) << c.archive << " " << name;
      EXPECT_EQ(zip::Reader::unzip(e)->toString(), content) << c.archive << " " << name;
      // Only this file tells the methods apart. `zip` stores a file that deflating would not
      // shrink, as with the random bytes and the single character, even under `-9`.
      if (name == "src/a.txt") {
        EXPECT_EQ(e->get("compressed").toBool(), c.deflated) << c.archive;
      }
    }
    // The same archive from a byte buffer reads the same.
    EXPECT_EQ(readBytes(io::File::getContent(dir.file(c.archive)))->size(), 6u);
  }
}

TEST_F(ZipMadeByZip, StreamedArchivesWithDataDescriptorsReadBack) {
  // A writer on a pipe cannot go back to fill in sizes: it writes data descriptors. zip does
  // so for deflated data (ZIP64 descriptors, since the size is unknown), Python's zipfile for
  // stored data too.
  struct Case {
    const char* archive;
    std::string command;
    const char* name;
  };
  const std::string input = shellQuoted(dir.file("src/a.txt"));
  const Case cases[] = {
      {"zip-pipe.zip", "cat " + input + " | zip -q -6 - -", "-"},
      {"python-stored.zip", "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.stdout.buffer, \"w\"); "
                            "z.write(sys.argv[1], \"a.txt\"); z.close()' " + input, "a.txt"},
      {"python-deflated.zip", "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.stdout.buffer, \"w\", "
                              "zipfile.ZIP_DEFLATED); z.write(sys.argv[1], \"a.txt\"); z.close()' " + input, "a.txt"},
  };
  for (const Case& c : cases) {
    // The extra `cat` makes the writer's output a pipe. Redirected straight to a file, the output
    // would be seekable and the sizes could be filled in afterwards. The exit code is that of the
    // last `cat`, so a command that failed shows up in the size check below.
    ShellResult z = shell(c.command + " | cat > " + shellQuoted(dir.file(c.archive)));
    ASSERT_EQ(z.code, 0) << z.output;
    std::string raw = io::File::getContent(dir.file(c.archive));
    ASSERT_GT(raw.size(), 8u);
    // Byte 6 is the low byte of the flags in the first local header, and bit 3, value 8, announces
    // a data descriptor. This proves that the archive is of the kind the test is about before the
    // reader is judged on it.
    EXPECT_TRUE(raw[6] & 8) << c.archive << " has no data descriptor";
    ArrayPtr entries = readFile(c.archive);
    ASSERT_EQ(entries->size(), 1u) << c.archive;
    RecordPtr e = entries->at(0).record();
    EXPECT_EQ(e->get("fileName").str(), c.name);
    EXPECT_EQ(e->get("fileSize").toInt(), static_cast<int64_t>(files[0].second.size())) << c.archive;
    EXPECT_EQ(zip::Reader::unzip(e)->toString(), files[0].second) << c.archive;
  }
}

TEST(ZipReader, CorruptAndLyingArchivesAreRefused) {
  std::string text = repeated(5000);
  auto deflated = entry("a.txt", text, kTime);
  zip::Writer::compress(deflated, 6);
  const std::string good = archiveOf({deflated, entry("b.txt", "stored", kTime)});
  ASSERT_EQ(readBytes(good)->size(), 2u);
  // A local header has 30 fixed bytes. Then come 5 bytes of name and 9 of extra field, a 4-byte
  // field header with 5 bytes of content, so the data starts at 44.
  const size_t nameAt = 30, dataAt = 30 + 5 + 9;  // name "a.txt", one timestamp field
  // Overwrites as many bytes as it is given, so later offsets stay put. The `sv` literals matter:
  // they keep zero bytes, where a plain C string would end at the first one.
  auto patched = [&](size_t at, std::string_view with) {
    std::string s = good;
    s.replace(at, with.size(), with);
    return s;
  };
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    std::string archive;
    const char* message;
  };
  // Patches hit the first local header: flags at 6, method at 8, CRC at 14, packed size at 18,
  // unpacked size at 22. Numbers are little-endian, so the bytes 01 02 03 04 read as 0x04030201,
  // and 00 00 00 7f as 0x7f000000, or 2130706432. The extra field's length at offset 37 becomes
  // 64, though only 5 bytes follow it.
  const Case cases[] = {
      {"empty", "", "Not a ZIP archive: there is no data"},
      {"no signature", "hello world, this is text", "Not a ZIP entry at offset 0: the signature is 0x6c6c6568"},
      {"cut in a header", good.substr(0, 20), "The ZIP data ends early at offset 20, in the local header at offset 0"},
      {"cut in the data", good.substr(0, dataAt + 10), "ZIP entry a.txt: the data ends after 10 of its"},
      {"flipped data byte", patched(dataAt + 40, std::string(1, good[dataAt + 40] ^ 0x55)), "ZIP entry a.txt"},
      {"wrong CRC", patched(14, "\x01\x02\x03\x04"sv), "ZIP entry a.txt: CRC-32 mismatch (declared 0x04030201"},
      {"larger size", patched(22, "\xff\xff\x00\x00"sv), "ZIP entry a.txt inflates to 5000 bytes, not its declared 65535"},
      {"smaller size", patched(22, "\x10\x00\x00\x00"sv), "ZIP entry a.txt inflates to more than its declared 16 bytes"},
      {"huge size", patched(18, "\x00\x00\x00\x7f"sv), "ZIP entry a.txt declares 2130706432 bytes, more than the"},
      {"method 12", patched(8, "\x0c"sv), "ZIP entry a.txt uses compression method 12, neither stored (0) nor deflated (8)"},
      {"encrypted", patched(6, "\x01"sv), "ZIP entry a.txt is encrypted"},
      {"long extra field", patched(nameAt + 5 + 2, "\x40"sv), "ZIP entry a.txt has an extra field longer than its space"},
  };
  for (const Case& c : cases) {
    std::string message = errorOf([&] { readBytes(c.archive); });
    // `rfind` from position 0 is a test for a prefix, so a case gives just the start of its
    // message and leaves out details that depend on the packed size.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
  }
}

TEST(ZipReader, NamesAreReportedAsTheyAre) {
  // A `..` or a leading slash comes through unchanged, so code that turns an entry name into a
  // path has to deal with it itself.
  std::string archive = archiveOf({entry("../../etc/evil", "x", kTime), entry("/abs/path", "y", kTime)});
  ArrayPtr entries = readBytes(archive);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->at(0).record()->get("fileName").str(), "../../etc/evil");
  EXPECT_EQ(entries->at(1).record()->get("fileName").str(), "/abs/path");
}

TEST(ZipReader, UnzipChecksAnEntryAScriptChanged) {
  auto e = entry("a.txt", repeated(1000), kTime);
  zip::Writer::compress(e, 6);
  EXPECT_EQ(zip::Reader::unzip(e)->toString(), repeated(1000));
  e->set("crc32", 1);
  EXPECT_EQ(errorOf([&] { zip::Reader::unzip(e); }).rfind("ZIP entry a.txt: CRC-32 mismatch", 0), 0u);
  // Takes back the wrong CRC, so that the size set next is the one altered value that can cause
  // the second error.
  e->set("crc32", Value());
  e->set("fileSize", 10);
  // `unzip` uses the record's `fileSize` as a limit on the output: 10 here, against 1000 bytes of
  // real content.
  EXPECT_NE(errorOf([&] { zip::Reader::unzip(e); }).find("longer than the 10 bytes allowed"), std::string::npos);
}

}  // namespace
}  // namespace brindle
