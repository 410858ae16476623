/*
 * Parses ZIP entries from a forward-only stream and unpacks them on request. Header fields and
 * data both come through one buffer: `fill` tops it up, and whoever consumes bytes moves `pos_`
 * and `offset_` together, so that errors can name an archive position. `readEntry` parses a
 * header, then collects the data by its declared size or, when the sizes come afterwards, by
 * finding where the data ends. The entry it returns keeps the stored bytes, and `unzip` later
 * works from that record alone, without the stream.
 */
#include "stdlib/Reader.h"

#include <zlib.h>

#include <cstring>
#include <ctime>

#include "core/ClassBuilder.h"
#include "stdlib/Date.h"
#include "stdlib/Uncompress.h"

namespace brindle::zip {

namespace {

// Signatures as `le32` reads them: the archive bytes 50 4b 03 04 give 0x04034b50.
constexpr uint32_t LOCAL_HEADER = 0x04034b50;
constexpr uint32_t CENTRAL_HEADER = 0x02014b50;
constexpr uint32_t END_OF_CENTRAL = 0x06054b50;
constexpr uint32_t ZIP64_END_OF_CENTRAL = 0x06064b50;
constexpr uint32_t DATA_DESCRIPTOR = 0x08074b50;
constexpr uint16_t ZIP64_EXTRA = 0x0001;
constexpr uint16_t TIMESTAMP_EXTRA = 0x5455;
// These are masks for bits 0 and 3 of the header's flags, not bit numbers.
constexpr uint16_t FLAG_ENCRYPTED = 1;
constexpr uint16_t FLAG_DESCRIPTOR = 8;

// Combining single bytes makes the result independent of the host's byte order and of the
// alignment of `p`, which may point anywhere in the buffer.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

std::string hex32(uint32_t v) {
  // Two characters for the prefix, eight digits and the terminating zero.
  char s[11];
  std::snprintf(s, sizeof s, "0x%08x", v);
  return s;
}

// MS-DOS date and time fields, which are local time, as milliseconds since 1970.
double dosTime(uint16_t time, uint16_t date) {
  std::tm t{};
  // DOS years count from 1980 and `tm_year` from 1900. The date 0x5921 has year 44, month 9 and
  // day 1: 1 September 2024, stored as tm_year 124 and tm_mon 8.
  t.tm_year = (date >> 9) + 80;
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  // The field holds two-second units, since 5 bits cannot count to 59.
  t.tm_sec = (time & 31) * 2;
  // Lets `mktime` work out whether daylight saving time applied on that date.
  t.tm_isdst = -1;
  return static_cast<double>(std::mktime(&t)) * 1000.0;
}

Value timeValue(double ms) { return sys::Date::fromTime(ms); }

void checkSize(const std::string& name, uint64_t size) {
  if (size > Bytes::kMaxLength) {
    throw Error("ZIP entry " + name + " declares " + std::to_string(size) +
                " bytes, more than the " + std::to_string(Bytes::kMaxLength) + " an entry may hold");
  }
}

}  // namespace

const ClassInfo& Reader::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Reader>("brindle.zip.Reader")
      .constructor<io::InputPtr>()
      .method("read", &Reader::read)
      .method("readEntry", &Reader::readEntry)
      .staticMethod("readZip", [](io::InputPtr in) { return Reader::readZip(in); })
      .staticMethod("unzip", [](RecordPtr entry) { return Reader::unzip(entry); })
      .build();
  return info;
}

Reader::Reader(io::InputPtr input) : input_(std::move(input)) {
  if (!input_) throw Error("A ZIP reader needs an input stream");
}

// Makes at least `want` unread bytes available if the input has them, and returns how many there
// are: more than asked when the buffer holds more, fewer only when the input has ended. It may
// move or reallocate the buffer, so pointers into it do not survive a call.
size_t Reader::fill(size_t want) {
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  while (buf_.size() - pos_ < want) {
    if (pos_ > 65536) {  // drop what was read, so the buffer stays small
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(pos_));
      pos_ = 0;
    }
    size_t at = buf_.size();
    // Reads at least 64 KiB at a time, so that a request for 4 bytes does not cost a tiny read of
    // the input.
    size_t chunk = std::max<size_t>(want - (at - pos_), 65536);
    buf_.resize(at + chunk);
    size_t got = input_->readInto(buf_.data() + at, chunk);
    buf_.resize(at + got);
    if (got == 0) break;
  }
  return buf_.size() - pos_;
}

void Reader::need(size_t n, const std::string& what) {
  if (fill(n) < n) {
    // Adds the unread bytes to name the point where the input stopped: at offset 30 with 3 bytes
    // left, the message says 33.
    throw Error("The ZIP data ends early at offset " + std::to_string(offset_ + (buf_.size() - pos_)) +
                ", in " + what);
  }
}

// Consumes `n` bytes and returns a pointer to them inside the buffer. It is valid until the next
// `fill`, so callers must decode or copy the bytes before taking more.
const uint8_t* Reader::take(size_t n, const std::string& what) {
  need(n, what);
  const uint8_t* p = buf_.data() + pos_;
  pos_ += n;
  offset_ += n;
  return p;
}

uint16_t Reader::u16(const std::string& what) { return le16(take(2, what)); }
uint32_t Reader::u32(const std::string& what) { return le32(take(4, what)); }
uint64_t Reader::u64(const std::string& what) { return le64(take(8, what)); }

ArrayPtr Reader::read() {
  // Held for the whole run, so that no other thread takes an entry in between. `readEntry` locks
  // again on the same thread, which is why the mutex is recursive.
  std::lock_guard lock(mutex_);
  auto entries = Array::make();
  while (RecordPtr e = readEntry()) entries->push(e);
  return entries;
}

RecordPtr Reader::readEntry() {
  std::lock_guard lock(mutex_);
  if (done_) return nullptr;
  uint64_t at = offset_;
  // Tells an empty input from a cut one: 1 to 3 bytes pass this test and fail in the signature
  // read below.
  if (at == 0 && fill(4) == 0) throw Error("Not a ZIP archive: there is no data");
  uint32_t sig = u32("an entry's signature");
  if (sig == CENTRAL_HEADER || sig == END_OF_CENTRAL || sig == ZIP64_END_OF_CENTRAL) {
    // The signature has been consumed, so the end must be remembered: later calls return null
    // without reading on.
    done_ = true;
    return nullptr;
  }
  if (sig != LOCAL_HEADER) {
    throw Error("Not a ZIP entry at offset " + std::to_string(at) + ": the signature is " + hex32(sig));
  }
  const std::string header = "the local header at offset " + std::to_string(at);
  // The fixed part of the header is 30 bytes, 4 of them the signature already read. The offsets
  // below count from after it.
  const uint8_t* h = take(26, header);
  uint16_t flags = le16(h + 2), method = le16(h + 4), time = le16(h + 6), date = le16(h + 8);
  uint32_t crc = le32(h + 10);
  uint64_t dataSize = le32(h + 14), fileSize = le32(h + 18);
  uint16_t nameLength = le16(h + 22), extraLength = le16(h + 24);
  const uint8_t* n = take(nameLength, header);
  std::string name(reinterpret_cast<const char*>(n), nameLength);
  const uint8_t* x = take(extraLength, "the extra fields of entry " + name);
  std::vector<uint8_t> extra(x, x + extraLength);

  auto extraFields = Array::make();
  bool zip64 = false;
  double mtime = -1;
  for (size_t i = 0; i < extra.size();) {
    // Each field is a 2-byte tag, a 2-byte length and that many bytes of data. Both the 4-byte
    // head and the data must fit in what is left; a timestamp field of length 5 moves `i` on by 9.
    if (i + 4 > extra.size()) throw Error("ZIP entry " + name + " has a cut extra field");
    uint16_t tag = le16(&extra[i]), len = le16(&extra[i + 2]);
    if (i + 4 + len > extra.size()) throw Error("ZIP entry " + name + " has an extra field longer than its space");
    const uint8_t* d = &extra[i + 4];
    if (tag == ZIP64_EXTRA) {
      zip64 = true;
      size_t k = 0;
      // The 64-bit sizes are present just for header fields filled with 0xFFFFFFFF, the
      // uncompressed one first. `k` moves only when a value is taken, so if `dataSize` alone is
      // filled that way, its value is read from offset 0.
      if (fileSize == 0xFFFFFFFF && k + 8 <= len) fileSize = le64(d + k), k += 8;
      if (dataSize == 0xFFFFFFFF && k + 8 <= len) dataSize = le64(d + k), k += 8;
    } else if (tag == TIMESTAMP_EXTRA && len >= 5 && (d[0] & 1)) {
      // Whole seconds since 1970, as a signed 32-bit number, turned into milliseconds. It is
      // preferred to the DOS time, which has no time zone and coarser steps.
      mtime = static_cast<int32_t>(le32(d + 1)) * 1000.0;
    }
    extraFields->push(Record::make({{"tag", tag}, {"data", std::make_shared<Bytes>(std::vector<uint8_t>(d, d + len))}}));
    i += 4 + len;
  }
  if (flags & FLAG_ENCRYPTED) throw Error("ZIP entry " + name + " is encrypted");
  if (method != 0 && method != 8) {
    throw Error("ZIP entry " + name + " uses compression method " + std::to_string(method) +
                ", neither stored (0) nor deflated (8)");
  }

  std::vector<uint8_t> data;
  if (flags & FLAG_DESCRIPTOR) {
    // The sizes and the CRC follow the data: the data itself says where it ends.
    uint32_t actualCrc = 0;
    uint64_t actualSize = 0;
    if (method == 8) {
      data = inflateFromStream(name, actualCrc, actualSize);
    } else {
      data = storedUntilDescriptor(name, zip64, actualCrc);
      actualSize = data.size();
    }
    std::string descriptor = "the data descriptor of entry " + name;
    // Looks at four bytes without consuming them, because the descriptor's signature is optional:
    // if they are not the signature, they are the CRC and must still be there for the next read.
    need(4, descriptor);
    if (le32(buf_.data() + pos_) == DATA_DESCRIPTOR) u32(descriptor);
    crc = u32(descriptor);
    // The sizes take 8 bytes each when the header had a ZIP64 field, otherwise 4. The stored size
    // comes before the uncompressed one.
    dataSize = zip64 ? u64(descriptor) : u32(descriptor);
    fileSize = zip64 ? u64(descriptor) : u32(descriptor);
    if (dataSize != data.size() || fileSize != actualSize) {
      throw Error("ZIP entry " + name + ": its data descriptor declares " + std::to_string(dataSize) +
                  " stored and " + std::to_string(fileSize) + " uncompressed bytes, the data has " +
                  std::to_string(data.size()) + " and " + std::to_string(actualSize));
    }
    if (crc != actualCrc) {
      throw Error("ZIP entry " + name + ": CRC-32 mismatch (declared " + hex32(crc) + ", data " +
                  hex32(actualCrc) + ")");
    }
  } else {
    checkSize(name, dataSize);
    checkSize(name, fileSize);
    if (method == 0 && dataSize != fileSize) {
      throw Error("ZIP entry " + name + " is stored but declares " + std::to_string(dataSize) +
                  " stored and " + std::to_string(fileSize) + " uncompressed bytes");
    }
    data = readData(name, dataSize);
    // No output is requested: this only verifies. The record keeps the deflated bytes, so `unzip`
    // inflates them a second time.
    check(name, data, method == 8, fileSize, crc, nullptr);
  }

  auto entry = Record::make({
      {"fileName", name},
      {"fileSize", static_cast<int64_t>(fileSize)},
      {"fileTime", timeValue(mtime >= 0 ? mtime : dosTime(time, date))},
      {"compressed", method == 8},
      {"dataSize", static_cast<int64_t>(dataSize)},
      {"data", std::make_shared<Bytes>(std::move(data))},
      {"crc32", static_cast<int64_t>(crc)},
      {"extraFields", extraFields},
  });
  return entry;
}

std::vector<uint8_t> Reader::readData(const std::string& name, uint64_t size) {
  std::vector<uint8_t> data;
  // Grown as the bytes arrive: a declared size is not trusted with an allocation.
  while (data.size() < size) {
    size_t avail = fill(1);
    if (avail == 0) {
      throw Error("ZIP entry " + name + ": the data ends after " + std::to_string(data.size()) + " of its " +
                  std::to_string(size) + " bytes");
    }
    // The buffer may already hold the next header. With 1000 bytes available and 300 still
    // missing, 300 are taken and 700 stay for the next read.
    size_t n = static_cast<size_t>(std::min<uint64_t>(avail, size - data.size()));
    data.insert(data.end(), buf_.data() + pos_, buf_.data() + pos_ + n);
    pos_ += n;
    offset_ += n;
  }
  return data;
}

// Inflates only to find the end of the data and to work out its CRC and size; the return value is
// the compressed bytes, as the entry stores them.
std::vector<uint8_t> Reader::inflateFromStream(const std::string& name, uint32_t& crc, uint64_t& size) {
  z_stream z{};
  // Negative window bits select raw deflate, without a zlib header or checksum, which is how ZIP
  // stores it.
  if (inflateInit2(&z, -15) != Z_OK) throw Error("Cannot start decompressing");
  std::vector<uint8_t> data;
  std::vector<uint8_t> out(65536);
  crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  size = 0;
  try {
    for (;;) {
      size_t avail = fill(1);
      if (avail == 0) throw Error("ZIP entry " + name + ": the deflated data is cut short");
      z.next_in = buf_.data() + pos_;
      z.avail_in = static_cast<uInt>(std::min<size_t>(avail, UINT_MAX));
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      // Only what `inflate` consumed is taken from the buffer, so after the stream's end `pos_`
      // stands at the descriptor.
      size_t used = avail - z.avail_in, made = out.size() - z.avail_out;
      data.insert(data.end(), buf_.data() + pos_, buf_.data() + pos_ + used);
      pos_ += used;
      offset_ += used;
      crc = static_cast<uint32_t>(crc32(crc, out.data(), static_cast<uInt>(made)));
      size += made;
      checkSize(name, size);
      checkSize(name, data.size());
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw Error("ZIP entry " + name + ": invalid deflated data (" + (z.msg ? z.msg : "corrupt stream") + ")");
      }
    }
  } catch (...) {
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  return data;
}

std::vector<uint8_t> Reader::storedUntilDescriptor(const std::string& name, bool zip64, uint32_t& crc) {
  // Stored data has no end marker of its own: it ends at the first descriptor signature whose
  // CRC and size agree with the bytes before it.
  const size_t descriptorSize = zip64 ? 24 : 16;
  std::vector<uint8_t> data;
  crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  size_t crcDone = 0;
  for (;;) {
    // The descriptor is 4 bytes each of signature and CRC plus two sizes, 16 bytes in all, or 24
    // with 8-byte sizes. It is only peeked at: on a match it stays in the buffer for `readEntry`
    // to parse.
    size_t avail = fill(descriptorSize);
    if (avail < descriptorSize) throw Error("ZIP entry " + name + ": no data descriptor ends its stored data");
    const uint8_t* p = buf_.data() + pos_;
    if (le32(p) == DATA_DESCRIPTOR) {
      // Extends the CRC over the bytes added since the last candidate instead of starting again:
      // with candidates at 100 and 250, the second one hashes 150 bytes.
      crc = static_cast<uint32_t>(crc32(crc, data.data() + crcDone, static_cast<uInt>(data.size() - crcDone)));
      crcDone = data.size();
      uint64_t stored = zip64 ? le64(p + 8) : le32(p + 8);
      if (le32(p + 4) == crc && stored == data.size()) return data;
    }
    // Not the end, so this byte is data. Advancing by one lets a descriptor be found at any
    // position.
    data.push_back(*p);
    ++pos_;
    ++offset_;
    checkSize(name, data.size());
  }
}

void Reader::check(const std::string& name, const std::vector<uint8_t>& data, bool deflated,
                   uint64_t fileSize, uint32_t crc, std::vector<uint8_t>* out) {
  uint32_t actual = static_cast<uint32_t>(crc32(0, nullptr, 0));
  if (!deflated) {
    if (data.size() != fileSize) {
      throw Error("ZIP entry " + name + " holds " + std::to_string(data.size()) + " bytes, not its declared " +
                  std::to_string(fileSize));
    }
    actual = static_cast<uint32_t>(crc32_z(actual, data.data(), data.size()));
    if (out) *out = data;
  } else {
    checkSize(name, fileSize);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw Error("Cannot start decompressing");
    std::vector<uint8_t> chunk(out ? 0 : 65536);
    if (out) out->assign(static_cast<size_t>(fileSize), 0);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    uint64_t made = 0;
    int rc = Z_OK;
    std::string fault;
    while (fault.empty()) {
      // One byte more than declared is asked for, so that longer data is seen.
      uint8_t spare;
      uint8_t* to = out ? out->data() + made : chunk.data();
      size_t room = out ? static_cast<size_t>(fileSize - made) : chunk.size();
      // With 10 bytes declared and 10 produced, the stream may still have its end marker to
      // process. One spare byte lets `inflate` go on: reaching the end leaves `made` at 10, while
      // an extra byte makes it 11 and is reported.
      if (room == 0) to = &spare, room = 1;
      z.next_out = to;
      z.avail_out = static_cast<uInt>(room);
      rc = inflate(&z, Z_NO_FLUSH);
      size_t n = room - z.avail_out;
      actual = static_cast<uint32_t>(crc32(actual, to, static_cast<uInt>(n)));
      made += n;
      if (made > fileSize) fault = "inflates to more than its declared " + std::to_string(fileSize) + " bytes";
      else if (rc == Z_STREAM_END) break;
      else if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0))
        fault = "has deflated data that is cut short";
      else if (rc != Z_OK) fault = std::string("has invalid deflated data (") + (z.msg ? z.msg : "corrupt stream") + ")";
    }
    // Saved before the state is freed: input left over after the stream's end means the declared
    // stored size was too large.
    size_t left = z.avail_in;
    inflateEnd(&z);
    if (!fault.empty()) throw Error("ZIP entry " + name + " " + fault);
    if (left != 0) {
      throw Error("ZIP entry " + name + ": its deflated data ends " + std::to_string(left) +
                  " bytes before its declared size");
    }
    if (made != fileSize) {
      throw Error("ZIP entry " + name + " inflates to " + std::to_string(made) + " bytes, not its declared " +
                  std::to_string(fileSize));
    }
  }
  if (actual != crc) {
    throw Error("ZIP entry " + name + ": CRC-32 mismatch (declared " + hex32(crc) + ", data " + hex32(actual) + ")");
  }
}

BytesPtr Reader::unzip(const RecordPtr& entry) {
  if (!entry) throw Error("unzip: no entry");
  std::string name = entry->get("fileName").toString();
  auto data = entry->get("data").bytes();
  if (!data) throw Error("ZIP entry " + name + " has no data");
  bool deflated = entry->get("compressed").toBool();
  const Value& size = entry->get("fileSize");
  uint64_t fileSize = size.isNull() ? data->length() : static_cast<uint64_t>(std::max<int64_t>(0, size.toInt()));
  if (size.toInt() < 0) throw Error("ZIP entry " + name + " has a negative size");
  const Value& crc = entry->get("crc32");
  auto out = std::make_shared<Bytes>();
  if (crc.isNull()) {
    // Without a CRC to hold the data to, the size still is.
    if (!deflated) return std::make_shared<Bytes>(data->data());
    out = Uncompress::run(*data, -15, static_cast<size_t>(std::max<uint64_t>(fileSize, 1)));
    if (out->length() != fileSize) {
      throw Error("ZIP entry " + name + " inflates to " + std::to_string(out->length()) +
                  " bytes, not its declared " + std::to_string(fileSize));
    }
    return out;
  }
  // The record holds the CRC as a 64-bit integer; the cast keeps its low 32 bits, so -1 and
  // 0xFFFFFFFF mean the same checksum.
  check(name, data->data(), deflated, fileSize, static_cast<uint32_t>(crc.toInt()), &out->data());
  return out;
}

}  // namespace brindle::zip
