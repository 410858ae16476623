#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Object.h"
#include "core/Record.h"
#include "stdlib/Output.h"

namespace brindle::zip {

// Writes a ZIP archive (PKWARE's application note) to a stream, entries in the order given,
// then the central directory. Entries are the records the reader gives: `data` as stored,
// deflated when `compressed` (then `crc32` and `fileSize` must be there); `fileTime` a date,
// milliseconds since 1970 or null for now. ZIP64 records are written where sizes, offsets or
// the number of entries need them. The stream is only appended to, so any output will do.
class Writer : public Object {
  BRINDLE_OBJECT
 public:
  explicit Writer(io::OutputPtr output);

  // `entries`: an array of entry records, or a list of them.
  void write(const Value& entries);

  // Deflates an uncompressed entry in place (its CRC-32 and sizes set) and returns it; a
  // compressed one is left as it is. (A script's table crosses as a copy: scripts use the
  // result.)
  static RecordPtr compress(const RecordPtr& entry, int level);

 private:
  struct Central {
    std::string name;
    uint16_t flags, method, time, date;
    uint32_t crc;
    uint64_t dataSize, fileSize, offset;
    int64_t mtime;
    bool directory;
  };
  void emit(const std::vector<uint8_t>& bytes);
  void writeEntry(const RecordPtr& entry);
  void writeCentralDirectory();

  std::mutex mutex_;  // the writer can be handed to other script threads
  io::OutputPtr output_;
  uint64_t written_ = 0;
  std::vector<Central> central_;
};

}  // namespace brindle::zip
