/*
 * Runs short Lua snippets against the buffers, streams, files, directories and ZIP archives under
 * Lib.Sys and compares what each returns with an expected value. A test creates a ScriptHarness
 * and gives expectCases a table of name, snippet and result; some tests then look at the disk from
 * C++. Errors become results too: a snippet catches them with pcall and returns the text, so
 * message wording is part of what is checked. Tests that touch files pass a temporary directory to
 * the scripts as dir, and later cases use what earlier ones wrote, so case order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/ScriptCases.h"
#include "project/TempDir.h"
#include "core/ErrorOf.h"
#include "stdlib/File.h"
#include "stdlib/Shell.h"

namespace test {
namespace {

using brindle::test::TempDir;

// Several results are joined into one string so that a single comparison covers them. "400000000"
// is the length 4 followed by eight zero digits, and "-110" is the three comparisons -1, 1 and 0.
// A buffer that is a prefix of the other sorts first; otherwise the first differing byte decides,
// which puts 'b' after 'abc'.
TEST(LuaSysBytes, MembersAndStatics) {
  ScriptHarness h;
  // A stored byte keeps its low eight bits: 300 - 256 = 44. Int32 -2 is laid down as fe ff ff ff
  // and 0xBEEF as ef be, with two zero bytes left from alloc. getString counts bytes, so (1, 2)
  // covers the two-byte é. An overlapping blit must act as if the source were copied first: moving
  // abcd one place right gives aabcdf, where a plain forward byte loop would give aaaaaf.
  expectCases(h, {
      {"alloc is zeroed", "local b = Lib.Sys.IO.Bytes._.alloc(4) return b.length .. b:toHex()", "400000000"},
      {"ofString and getString", "return Lib.Sys.IO.Bytes._.ofString('héllo'):getString(1, 2)", "é"},
      {"ofHex either case", "return Lib.Sys.IO.Bytes._.ofHex('00fFa0'):toHex()", "00ffa0"},
      {"ofData from bytes values", "return Lib.Sys.IO.Bytes._.ofData({104, 105}):toString()", "hi"},
      {"set and get", "local b = Lib.Sys.IO.Bytes._.alloc(2) b:set(1, 300) return b:get(1)", 44},
      {"little-endian numbers",
       "local b = Lib.Sys.IO.Bytes._.alloc(8) b:setInt32(0, -2) b:setUInt16(4, 0xBEEF) "
       "return b:toHex() .. ' ' .. b:getInt32(0) .. ' ' .. b:getUInt16(4)",
       "feffffffefbe0000 -2 48879"},
      {"int64", "local b = Lib.Sys.IO.Bytes._.alloc(8) b:setInt64(0, -5) return b:getInt64(0)", -5},
      {"double and float",
       "local b = Lib.Sys.IO.Bytes._.alloc(12) b:setDouble(0, 1.5) b:setFloat(8, 0.25) "
       "return b:getDouble(0) + b:getFloat(8)",
       1.75},
      {"blit overlapping", "local b = Lib.Sys.IO.Bytes._.ofString('abcdef') b:blit(1, b, 0, 4) return b:toString()",
       "aabcdf"},
      {"fill and sub", "local b = Lib.Sys.IO.Bytes._.ofString('abcdef') b:fill(1, 2, 120) return b:sub(0, 4):toString()",
       "axxd"},
      {"compare", "local B = Lib.Sys.IO.Bytes._ return B.ofString('ab'):compare(B.ofString('abc')) .. "
                  "B.ofString('b'):compare(B.ofString('abc')) .. B.ofString('x'):compare(B.ofString('x'))",
       "-110"},
      {"out of bounds", "return select(2, pcall(function() return Lib.Sys.IO.Bytes._.alloc(2):get(2) end))",
       "[string \"main\"]:1: Out of bounds"},
      {"odd hex", "return select(2, pcall(Lib.Sys.IO.Bytes._.ofHex, 'abc'))",
       "ofHex: odd number of hexadecimal digits"},
      {"bad hex digit", "return select(2, pcall(Lib.Sys.IO.Bytes._.ofHex, 'zz'))",
       "ofHex: not a hexadecimal digit at 0"},
      {"too large", "return select(2, pcall(Lib.Sys.IO.Bytes._.alloc, 2^40))",
       "A buffer of 1099511627776 bytes is longer than the 1073741824 bytes a buffer holds"},
  });
}

TEST(LuaSysBytes, GoWhereverAByteBufferIsTaken) {
  ScriptHarness h;
  // Writing moves a ByteArray's position to its end, hence the reset to 0 before readUTFBytes.
  // BytesInput ignores that position and reads the array from its start. The blob begins with 00
  // and holds ff, so it would not survive being treated as a zero-terminated or UTF-8 string, and
  // it is read after db:close(), so the row's value must not depend on the open connection.
  expectCases(h, {
      {"into a ByteArray",
       "local ba = Lib.Media.Utils.ByteArray.new() ba:writeBytes(Lib.Sys.IO.Bytes._.ofString('xyz')) "
       "ba.position = 0 return ba:readUTFBytes(3)",
       "xyz"},
      {"a ByteArray is bytes", "local ba = Lib.Media.Utils.ByteArray.new() ba:writeUTFBytes('hey') "
                               "return Lib.Sys.IO.BytesInput.new(ba):readAll():toString()",
       "hey"},
      {"SQLite blob round trip",
       "local db = Lib.SQLight.Connection.new(':memory:') db:request('create table t (b blob)') "
       "db:request('insert into t values (?)', {Lib.Sys.IO.Bytes._.ofHex('00ff10')}) "
       "local rs = db:request('select b from t') local row = rs:next() "
       "local b = row.b db:close() return b:toHex()",
       "00ff10"},
  });
}

TEST(LuaSysStreams, BytesInputAndOutput) {
  ScriptHarness h;
  // The length 35 is 1 + 4 + 8 + 4 for the numbers plus 18 for the text with its CR LF. readLine
  // drops both line-end characters and also returns a last line that has none. With a range of (2,
  // 4) the stream sees cdef: positions count from the start of the range, so position 3 is f, and
  // length stays 4 however much has been read. readUntil consumes the stop byte, 61 for '=',
  // without returning it.
  expectCases(h, {
      {"typed round trip",
       "local o = Lib.Sys.IO.BytesOutput.new() o:writeByte(7) o:writeInt32(-3) o:writeDouble(2.5) "
       "o:writeFloat(0.5) o:writeString('line one\\r\\nline two') "
       "local i = Lib.Sys.IO.BytesInput.new(o:getBytes()) "
       "return i:readByte() .. ' ' .. i:readInt32() .. ' ' .. i:readDouble() .. ' ' .. i:readFloat() .. ' ' "
       "  .. i:readLine() .. '|' .. i:readLine() .. ' ' .. o.length",
       "7 -3 2.5 0.5 line one|line two 35"},
      {"big endian", "local o = Lib.Sys.IO.BytesOutput.new() o.bigEndian = true o:writeInt16(258) "
                     "return o:getBytes():toHex()", "0102"},
      {"range, position and length",
       "local i = Lib.Sys.IO.BytesInput.new(Lib.Sys.IO.Bytes._.ofString('abcdefgh'), 2, 4) "
       "local first = i:readString(2) i.position = 3 return first .. i:readAll():toString() .. i.length",
       "cdf4"},
      {"readUntil", "local i = Lib.Sys.IO.BytesInput.new(Lib.Sys.IO.Bytes._.ofString('key=value')) "
                    "return i:readUntil(61) .. '/' .. i:readAll():toString()", "key/value"},
      {"end of stream", "local i = Lib.Sys.IO.BytesInput.new(Lib.Sys.IO.Bytes._.ofString('a')) i:readByte() "
                        "return select(2, pcall(i.readByte, i))", "End of stream"},
      {"range past the end", "return select(2, pcall(Lib.Sys.IO.BytesInput.new, Lib.Sys.IO.Bytes._.alloc(2), 1, 5))",
       "BytesInput: length out of bounds"},
  });
}

TEST(LuaSysFiles, StreamsSeekTellEofAndAppend) {
  // Declared before the harness so that it is destroyed after it: the directory still exists while
  // the script state shuts down.
  TempDir dir;
  ScriptHarness h;
  // Scripts append bare names to dir, so the path must end with a separator. Expected messages are
  // built with dir.file(name) and have to spell the path exactly as dir .. name does.
  h.define(Record::make({{"dir", dir.file("")}}));
  // In the first case tell gives 10 after ten digits, offset 4 yields 45, three back from the end
  // yields 789, and five back from 10 is 5. eof is already true once the last byte has been read,
  // without a failed read first, which is what lets the readLine loop stop after c. A seek origin
  // may be an enum value, reached with or without the underscore, or its name. The closed-stream
  // case reopens the file e from the empty-file case, and the bad-origin case needs b from the
  // copy case.
  expectCases(h, {
      {"write, then read with seek and tell",
       "local F = Lib.Sys.IO.File._ local o = F.write(dir .. 'a.bin') o:writeString('0123456789') "
       "local at = o:tell() o:close() "
       "local i = F.read(dir .. 'a.bin') i:seek(4, Lib.Sys.IO.FileSeek.SeekBegin) local four = i:readString(2) "
       "i:seek(-3, Lib.Sys.IO.FileSeek._.SeekEnd) local tail = i:readString(3) local eof = i:eof() "
       "i:seek(-5, 'SeekCur') local back = i:tell() i:close() "
       "return at .. four .. tail .. tostring(eof) .. back",
       "1045789true5"},
      {"append adds to the end",
       "local F = Lib.Sys.IO.File._ F.saveContent(dir .. 'log.txt', 'one\\n') "
       "local o = F.append(dir .. 'log.txt') o:writeString('two\\n') o:close() return F.getContent(dir .. 'log.txt')",
       "one\ntwo\n"},
      {"eof of an empty file", "local F = Lib.Sys.IO.File._ F.saveContent(dir .. 'e', '') "
                               "local i = F.read(dir .. 'e') local e = i:eof() i:close() return e", true},
      {"reading lines until eof",
       "local F = Lib.Sys.IO.File._ F.saveContent(dir .. 'l', 'a\\nb\\nc') local i = F.read(dir .. 'l') "
       "local out = '' while not i:eof() do out = out .. i:readLine() .. ';' end i:close() return out",
       "a;b;c;"},
      {"a closed stream", "local F = Lib.Sys.IO.File._ local i = F.read(dir .. 'e') i:close() i:close() "
                          "return select(2, pcall(i.readByte, i))",
       "The file " + dir.file("e") + " is closed"},
      {"bytes round trip and copy",
       "local F = Lib.Sys.IO.File._ F.saveBytes(dir .. 'b', Lib.Sys.IO.Bytes._.ofHex('00010203')) "
       "F.copy(dir .. 'b', dir .. 'c') return F.getBytes(dir .. 'c'):toHex()",
       "00010203"},
      {"a missing file", "return select(2, pcall(Lib.Sys.IO.File._.getContent, dir .. 'none'))",
       "Cannot read " + dir.file("none") + ": No such file or directory"},
      {"a stream on a missing file", "return select(2, pcall(Lib.Sys.IO.File._.read, dir .. 'none'))",
       "Cannot open " + dir.file("none") + " for reading: No such file or directory"},
      {"a directory", "return select(2, pcall(Lib.Sys.IO.File._.getBytes, dir))",
       "Cannot read " + dir.file("") + ": it is a directory"},
      {"a bad seek origin", "local i = Lib.Sys.IO.File._.read(dir .. 'b') "
                            "local ok, e = pcall(i.seek, i, 0, 7) i:close() return e",
       "Not a seek origin: 7"},
  });
}

// Checks what a save leaves on disk besides the new content: the link, the permission bits and the
// list of names in the directory.
TEST(LuaSysFiles, SavesReplaceTheFileAsAWhole) {
  TempDir dir;
  std::string path = dir.write("keep.txt", "old content");
  ::chmod(path.c_str(), 0640);
  // Saving to link.txt must change keep.txt behind it. A save that put a new file at the given
  // path would replace the link and leave the old content in keep.txt.
  std::filesystem::create_symlink(path, dir.file("link.txt"));
  ScriptHarness h;
  h.define(Record::make({{"dir", dir.file("")}}));
  expectCases(h, {
      {"through a link", "Lib.Sys.IO.File._.saveContent(dir .. 'link.txt', 'new') "
                         "return Lib.Sys.IO.File._.getContent(dir .. 'keep.txt')", "new"},
      // A save that cannot finish leaves the old file as it was and nothing beside it.
      {"into a missing directory", "return select(2, pcall(Lib.Sys.IO.File._.saveContent, dir .. 'no/x', 'y'))",
       "Cannot write " + dir.file("no/x") + ": No such file or directory"},
  });
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  struct stat st;
  // An assertion rather than an expectation, because st holds no usable values if stat fails.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits. The mode was set explicitly, so the expected 0640 does not
  // depend on the umask, and a save that created a file with default permissions would show here.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only the three names remain: no temporary file is left behind.
  size_t names = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.file(""))) ++names;
  // keep.txt and link.txt. The failed save to no/x must not have created the directory no either.
  EXPECT_EQ(names, 2u);
  // A full disk: the save fails with the reason, and the old file is whole.
  if (std::filesystem::exists("/dev/full")) {
    // Writes to /dev/full fail with "no space left", which stands in for a full disk; systems
    // without that device skip the check. It calls the host function directly, without a script.
    // rfind with position 0 tests for a prefix, so the reason after the path is left open.
    std::string message = brindle::errorOf([] { brindle::io::File::replace("/dev/full", "x"); });
    EXPECT_EQ(message.rfind("Cannot write /dev/full", 0), 0u) << message;
  }
}

TEST(LuaSysFileSystem, EveryStatic) {
  TempDir dir;
  ScriptHarness h;
  h.define(Record::make({{"dir", dir.file("")}}));
  // fullPath resolves symbolic links, and the temporary directory may itself lie behind one, so
  // the expected path starts from the canonical form.
  const std::string real = std::filesystem::canonical(dir.file("")).string();
  // The cases work on one tree: a/b/c is made first, then z.txt and m.txt, z.txt becomes y.txt,
  // and m.txt is deleted after fullPath has used it. Directory a still holds b and y.txt when
  // deleting it is refused. readDirectory must sort, since z.txt is written before m.txt. A time
  // above 1e12 shows mtime is in milliseconds, as seconds would be near 1.7e9. In Lua & binds
  // tighter than ~=, so the mode test needs no parentheses; 0x8000 is the regular-file bit.
  expectCases(h, {
      {"create nested, exists, isDirectory",
       "local FS = Lib.Sys.FileSystem._ FS.createDirectory(dir .. 'a/b/c') "
       "return tostring(FS.exists(dir .. 'a/b/c')) .. tostring(FS.isDirectory(dir .. 'a/b')) .. "
       "tostring(FS.isDirectory(dir .. 'none')) .. tostring(FS.exists(dir .. 'none'))",
       "truetruefalsefalse"},
      {"readDirectory sorted, without dots",
       "local FS = Lib.Sys.FileSystem._ Lib.Sys.IO.File._.saveContent(dir .. 'a/z.txt', '12345') "
       "Lib.Sys.IO.File._.saveContent(dir .. 'a/m.txt', '') return table.concat(FS.readDirectory(dir .. 'a'), ',')",
       "b,m.txt,z.txt"},
      {"stat", "local s = Lib.Sys.FileSystem._.stat(dir .. 'a/z.txt') "
               "return s.size .. ' ' .. tostring(s.mtime:getTime() > 1e12) .. ' ' .. tostring(s.mode & 0x8000 ~= 0)",
       "5 true true"},
      {"rename", "local FS = Lib.Sys.FileSystem._ FS.rename(dir .. 'a/z.txt', dir .. 'a/y.txt') "
                 "return tostring(FS.exists(dir .. 'a/z.txt')) .. tostring(FS.exists(dir .. 'a/y.txt'))",
       "falsetrue"},
      {"fullPath resolves dots", "return Lib.Sys.FileSystem._.fullPath(dir .. 'a/b/../m.txt')", real + "/a/m.txt"},
      {"fullPath of nothing", "return Lib.Sys.FileSystem._.fullPath(dir .. 'none') == nil", true},
      {"absolutePath", "return Lib.Sys.FileSystem._.absolutePath('/x/./y/../z')", "/x/z"},
      {"deleteFile", "local FS = Lib.Sys.FileSystem._ FS.deleteFile(dir .. 'a/m.txt') return FS.exists(dir .. 'a/m.txt')",
       false},
      {"deleteDirectory needs it empty", "return select(2, pcall(Lib.Sys.FileSystem._.deleteDirectory, dir .. 'a'))",
       "Cannot delete the directory " + dir.file("a") + ": Directory not empty"},
      {"deleteDirectory", "local FS = Lib.Sys.FileSystem._ FS.deleteDirectory(dir .. 'a/b/c') "
                          "return FS.exists(dir .. 'a/b/c')", false},
      {"deleteFile on a directory", "return select(2, pcall(Lib.Sys.FileSystem._.deleteFile, dir .. 'a'))",
       "Cannot delete the file " + dir.file("a") + ": it is a directory"},
      {"stat of nothing", "return select(2, pcall(Lib.Sys.FileSystem._.stat, dir .. 'none'))",
       "Cannot stat " + dir.file("none") + ": No such file or directory"},
  });
}

TEST(LuaSysZip, ScriptsWriteAndReadArchives) {
  TempDir dir;
  ScriptHarness h;
  h.define(Record::make({{"dir", dir.file("")}}));
  // big.txt is compressed before it is written and small.txt is stored as it is, so both paths
  // through unzip run. Entries come back in writing order, which makes entries[2] big.txt. Its
  // time falls on an even second, so even ZIP's two-second time field can hold it. The
  // reader-object case opens the s.zip written just before. The broken input is 11 bytes long,
  // 'PK', two control bytes and seven characters, so the data runs out at offset 11 inside the
  // header.
  expectCases(h, {
      {"compress and uncompress",
       "local Z = Lib.Sys.Zip local text = string.rep('brindle ', 1000) "
       "local packed = Z.Compress._.run(Lib.Sys.IO.Bytes._.ofString(text), 9) "
       "return tostring(packed.length < 100) .. ' ' .. tostring(Z.Uncompress._.run(packed):toString() == text)",
       "true true"},
      {"write an archive to a file and read it back",
       "local Z = Lib.Sys.Zip local B = Lib.Sys.IO.Bytes._ "
       "local big = {fileName = 'big.txt', fileTime = 1700000000000, data = B.ofString(string.rep('z', 10000))} "
       "big = Z.Writer._.compress(big, 6) "
       "local o = Lib.Sys.IO.File._.write(dir .. 's.zip') "
       "Z.Writer.new(o):write({{fileName = 'dir/', data = B.alloc(0)}, big, "
       "  {fileName = 'small.txt', data = B.ofString('hello')}}) o:close() "
       "local i = Lib.Sys.IO.File._.read(dir .. 's.zip') local entries = Z.Reader.readZip(i) i:close() "
       "local out = {} for _, e in ipairs(entries) do "
       "  out[#out + 1] = e.fileName .. ':' .. e.fileSize .. ':' .. tostring(e.compressed) .. ':' .. "
       "    #Z.Reader._.unzip(e):toString() end "
       "return table.concat(out, ' ') .. ' ' .. math.floor(entries[2].fileTime:getTime()) .. ' ' .. entries[2].fileTime:getUTCFullYear()",
       "dir/:0:false:0 big.txt:10000:true:10000 small.txt:5:false:5 1700000000000 2023"},
      {"a reader object", "local i = Lib.Sys.IO.File._.read(dir .. 's.zip') local r = Lib.Sys.Zip.Reader.new(i) "
                          "local n = #r:read() i:close() return n", 3},
      {"corrupt data is a catchable error",
       "local i = Lib.Sys.IO.BytesInput.new(Lib.Sys.IO.Bytes._.ofString('PK\\3\\4 broken')) "
       "return select(2, pcall(Lib.Sys.Zip.Reader.readZip, i))",
       "The ZIP data ends early at offset 11, in the local header at offset 0"},
  });
  // A separate program judges the archive, since a writer and reader that shared a mistake would
  // still agree with each other. It needs unzip on the machine, and the path is quoted so the
  // shell takes it as one word.
  brindle::test::ShellResult t = brindle::test::shell("unzip -t " + brindle::test::shellQuoted(dir.file("s.zip")));
  EXPECT_EQ(t.code, 0) << t.output;
}

}  // namespace
}  // namespace test
