/*
 * Writes ZIP archives in one forward pass. For each record, write has writeEntry emit a local
 * header and the data and remember a Central; writeCentralDirectory then turns those into the
 * directory and end records. Offsets come from written_, which emit advances, so archive bytes
 * must go out through emit. The mutex is held for a whole write, keeping archives from mixing. The
 * static compress is a separate step that prepares a record before it is written.
 */
#include "stdlib/Writer.h"

#include <zlib.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "stdlib/Compress.h"

namespace brindle::zip {

namespace {

constexpr uint32_t MAX32 = 0xFFFFFFFF;
constexpr uint16_t MADE_BY = 3 << 8 | 45;  // Unix, application note 4.5

// Builds a record in memory, little-endian as ZIP requires: u32(0x04034b50) appends 50 4B 03 04.
// Each call returns the buffer so that fields chain in file order, and the integer calls keep just
// the low bits of their value.
struct Buf {
  std::vector<uint8_t> b;
  Buf& u16(uint64_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Buf& u32(uint64_t v) { return u16(v & 0xFFFF).u16(v >> 16 & 0xFFFF); }
  Buf& u64(uint64_t v) { return u32(v & MAX32).u32(v >> 32); }
  Buf& text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Buf& raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
};

// Milliseconds since 1970 from a date object, a number or null (now).
double timeOf(const Value& v) {
  if (v.isNull()) {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  }
  if (v.isNumber()) return v.toFloat();
  // Anything else must have a getTime that answers with a number of milliseconds.
  Value t = callMember(v, "getTime", {});
  if (!t.isNumber()) throw Error("A ZIP entry's fileTime must be a date or a number, not " + v.toString());
  return t.toFloat();
}

// MS-DOS date and time in local time; dates before 1980 (which it cannot hold) become 1980.
void dosTime(int64_t seconds, uint16_t& time, uint16_t& date) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900, so 80 is 1980; the fixed date is 1 January.
  if (tm.tm_year < 80) {
    time = 0;
    date = 1 << 5 | 1;
    return;
  }
  // The year has seven bits from 1980, so 2107 is the last that fits.
  if (tm.tm_year > 207) tm.tm_year = 207;
  // 13:45:30 on 15 March 2024 packs to time 28079 (13, 45, 15) and date 22639 (44, 3, 15).
  time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

bool isAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The extended timestamp field (modification time, UTC seconds), which keeps the exact time
// that the MS-DOS fields round to two seconds and take as local time.
std::vector<uint8_t> timestampField(int64_t mtime) {
  Buf x;
  // The length 5 covers the flag byte, where 1 says a modification time follows, and the four-byte
  // time.
  x.u16(0x5455).u16(5);
  x.b.push_back(1);
  // The field is a signed 32-bit number, so times outside it stay at the nearest limit instead of
  // wrapping.
  x.u32(static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(mtime, INT32_MIN, INT32_MAX))));
  return x.b;
}

}  // namespace

const ClassInfo& Writer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Writer>("brindle.zip.Writer")
      .constructor<io::OutputPtr>()
      .method("write", &Writer::write)
      .staticMethod("compress", [](RecordPtr entry, const Value& level) {
        // A null level is passed as -1, zlib's number for its default level.
        return Writer::compress(entry, level.isNull() ? -1 : static_cast<int>(level.toInt()));
      })
      .build();
  return info;
}

Writer::Writer(io::OutputPtr output) : output_(std::move(output)) {
  if (!output_) throw Error("A ZIP writer needs an output stream");
}

void Writer::emit(const std::vector<uint8_t>& bytes) {
  output_->writeFrom(bytes.data(), bytes.size());
  // Entry offsets and the directory's start are read from this count.
  written_ += bytes.size();
}

void Writer::write(const Value& entries) {
  std::lock_guard lock(mutex_);
  Value list = entries;
  // A list object is turned into an array by its own toArray; a plain array is used directly.
  if (list.isObject()) list = callMember(list, "toArray", {});
  auto items = list.array();
  if (!items) throw Error("ZIP write: the entries must be an array or a list");
  for (const Value& e : *items) {
    auto entry = e.record();
    if (!entry) throw Error("ZIP write: an entry must be a record, not " + e.toString());
    writeEntry(entry);
  }
  writeCentralDirectory();
  output_->flush();
}

void Writer::writeEntry(const RecordPtr& entry) {
  Central c{};
  c.name = entry->get("fileName").isNull() ? std::string() : entry->get("fileName").toString();
  if (c.name.empty()) throw Error("ZIP write: an entry has no fileName");
  if (c.name.size() > 0xFFFF) throw Error("ZIP write: the name of entry " + c.name.substr(0, 64) + "... is too long");
  auto data = entry->get("data").bytes();
  auto empty = std::make_shared<Bytes>();
  if (!data) data = empty;
  // An entry without data is stored, whatever its compressed flag says.
  bool compressed = entry->get("compressed").toBool() && data->length() > 0;
  const Value& crc = entry->get("crc32");
  if (compressed) {
    // The CRC-32 and size describe the uncompressed bytes, which are not at hand here, so the
    // record has to supply them.
    if (crc.isNull()) throw Error("ZIP entry " + c.name + " is compressed but has no crc32");
    if (entry->get("fileSize").isNull()) throw Error("ZIP entry " + c.name + " is compressed but has no fileSize");
    c.crc = static_cast<uint32_t>(crc.toInt());
    int64_t size = entry->get("fileSize").toInt();
    if (size < 0) throw Error("ZIP entry " + c.name + " has a negative fileSize");
    c.fileSize = static_cast<uint64_t>(size);
  } else {
    // crc32_z takes a size_t length, so data past 4 GiB is covered in one call.
    c.crc = static_cast<uint32_t>(crc32_z(crc32(0, nullptr, 0), data->data().data(), data->length()));
    if (!crc.isNull() && static_cast<uint32_t>(crc.toInt()) != c.crc) {
      throw Error("ZIP entry " + c.name + ": its crc32 does not match its data");
    }
    c.fileSize = data->length();
  }
  c.dataSize = data->length();
  c.method = compressed ? 8 : 0;
  c.flags = isAscii(c.name) ? 0 : 1 << 11;  // names in UTF-8
  // Rounds down for times before 1970 too: -500 ms becomes second -1, where truncation would give
  // 0.
  c.mtime = static_cast<int64_t>(std::floor(timeOf(entry->get("fileTime")) / 1000.0));
  dosTime(c.mtime, c.time, c.date);
  c.directory = c.name.back() == '/';
  // Taken before anything of the entry is emitted, so it points at the local header.
  c.offset = written_;

  // The value 0xFFFFFFFF itself marks "see the ZIP64 field", hence >= and not >. In a local header
  // that field must carry both sizes, so one large size moves both there.
  bool zip64 = c.fileSize >= MAX32 || c.dataSize >= MAX32;
  Buf extra;
  if (zip64) extra.u16(0x0001).u16(16).u64(c.fileSize).u64(c.dataSize);
  extra.raw(timestampField(c.mtime));
  Buf h;
  h.u32(0x04034b50).u16(zip64 ? 45 : 20).u16(c.flags).u16(c.method).u16(c.time).u16(c.date).u32(c.crc);
  // The compressed size comes first here, while the ZIP64 field above has the uncompressed size
  // first.
  h.u32(zip64 ? MAX32 : c.dataSize).u32(zip64 ? MAX32 : c.fileSize);
  h.u16(c.name.size()).u16(extra.b.size()).text(c.name).raw(extra.b);
  emit(h.b);
  emit(data->data());
  central_.push_back(std::move(c));
}

void Writer::writeCentralDirectory() {
  uint64_t start = written_;
  for (const Central& c : central_) {
    Buf z;
    // Unlike the local header, the directory's ZIP64 field holds just the values that do not fit,
    // in this fixed order. A small file starting 5 GiB into the archive gets the offset alone, 8
    // bytes. Readers tell which are present by the 0xFFFFFFFF that std::min leaves in the normal
    // fields below.
    if (c.fileSize >= MAX32) z.u64(c.fileSize);
    if (c.dataSize >= MAX32) z.u64(c.dataSize);
    if (c.offset >= MAX32) z.u64(c.offset);
    Buf extra;
    if (!z.b.empty()) extra.u16(0x0001).u16(z.b.size()).raw(z.b);
    extra.raw(timestampField(c.mtime));
    // The high half is a Unix mode, which readers use because MADE_BY names Unix; 0x10 is the
    // MS-DOS directory bit. A file gets 0x81A40000.
    uint32_t attributes = c.directory ? (040755u << 16 | 0x10) : 0100644u << 16;
    Buf h;
    h.u32(0x02014b50).u16(MADE_BY).u16(z.b.empty() ? 20 : 45).u16(c.flags).u16(c.method);
    h.u16(c.time).u16(c.date).u32(c.crc);
    h.u32(std::min<uint64_t>(c.dataSize, MAX32)).u32(std::min<uint64_t>(c.fileSize, MAX32));
    // The three zeros are the comment length, the disk number and the internal attributes.
    h.u16(c.name.size()).u16(extra.b.size()).u16(0).u16(0).u16(0).u32(attributes);
    h.u32(std::min<uint64_t>(c.offset, MAX32)).text(c.name).raw(extra.b);
    emit(h.b);
  }
  // Measured before the end records go out, as the directory's size does not include them.
  uint64_t size = written_ - start, count = central_.size();
  if (count >= 0xFFFF || size >= MAX32 || start >= MAX32) {
    uint64_t record = written_;
    Buf r;
    // 44 is the number of bytes in this record after the length field itself. The locator that
    // follows gives the record's offset, so a reader coming from the end of the archive can find
    // it.
    r.u32(0x06064b50).u64(44).u16(MADE_BY).u16(45).u32(0).u32(0).u64(count).u64(count).u64(size).u64(start);
    r.u32(0x07064b50).u32(0).u64(record).u32(1);
    emit(r.b);
  }
  Buf e;
  // Written even when the ZIP64 records are; a count of 0xFFFF sends the reader to them.
  e.u32(0x06054b50).u16(0).u16(0).u16(std::min<uint64_t>(count, 0xFFFF)).u16(std::min<uint64_t>(count, 0xFFFF));
  e.u32(std::min<uint64_t>(size, MAX32)).u32(std::min<uint64_t>(start, MAX32)).u16(0);
  emit(e.b);
  // The next write starts a new archive, with offsets counted from zero again.
  central_.clear();
  written_ = 0;
}

RecordPtr Writer::compress(const RecordPtr& entry, int level) {
  if (!entry) throw Error("compress: no entry");
  if (entry->get("compressed").toBool()) return entry;
  auto data = entry->get("data").bytes();
  if (!data) data = std::make_shared<Bytes>();
  uint32_t crc = static_cast<uint32_t>(crc32_z(crc32(0, nullptr, 0), data->data().data(), data->length()));
  // ZIP stores bare deflate data, without zlib's header and checksum. The record is changed only
  // after this succeeds, so an error leaves it as it was.
  BytesPtr deflated = Compress::run(*data, level, /*raw=*/true);
  entry->set("crc32", static_cast<int64_t>(crc));
  entry->set("fileSize", static_cast<int64_t>(data->length()));
  entry->set("data", deflated);
  entry->set("dataSize", static_cast<int64_t>(deflated->length()));
  entry->set("compressed", true);
  return entry;
}

}  // namespace brindle::zip
