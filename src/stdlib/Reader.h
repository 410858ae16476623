#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/Object.h"
#include "core/Record.h"
#include "stdlib/Input.h"

namespace brindle::zip {

// Reads a ZIP archive (PKWARE's application note) from a stream, entry by entry through the
// local headers: stored and deflated entries, data descriptors, ZIP64 sizes. Every entry's
// data is checked while it is read: its length against the declared sizes and its CRC-32, so
// a corrupt or lying archive is an error and never a silent partial result.
//
// An entry is a record { fileName, fileSize, fileTime, compressed, dataSize, data, crc32,
// extraFields }: `fileTime` is a date, `data` is the data as stored (still deflated when `compressed`), `fileSize`
// the uncompressed size, `dataSize` the stored size, `extraFields` an array of { tag, data }.
// Names are reported as the archive has them; nothing here writes anything anywhere.
class Reader : public Object {
  BRINDLE_OBJECT
 public:
  explicit Reader(io::InputPtr input);

  // The entries from the current one to the central directory.
  ArrayPtr read();
  // The next entry, or null at the central directory.
  RecordPtr readEntry();

  static ArrayPtr readZip(const io::InputPtr& input) { return Reader(input).read(); }
  // The entry's content: its data, inflated when it is compressed, checked against the
  // declared size and CRC-32.
  static BytesPtr unzip(const RecordPtr& entry);

 private:
  size_t fill(size_t want);
  void need(size_t n, const std::string& what);
  const uint8_t* take(size_t n, const std::string& what);
  uint16_t u16(const std::string& what);
  uint32_t u32(const std::string& what);
  uint64_t u64(const std::string& what);
  std::vector<uint8_t> inflateFromStream(const std::string& name, uint32_t& crc, uint64_t& size);
  std::vector<uint8_t> storedUntilDescriptor(const std::string& name, bool zip64, uint32_t& crc);
  std::vector<uint8_t> readData(const std::string& name, uint64_t size);
  // Inflates (or takes) `data` and checks it against the declared size and CRC-32; the
  // content goes to `out` when it is given.
  static void check(const std::string& name, const std::vector<uint8_t>& data, bool deflated,
                    uint64_t fileSize, uint32_t crc, std::vector<uint8_t>* out);

  std::recursive_mutex mutex_;  // the reader can be handed to other script threads
  io::InputPtr input_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;       // first unread byte of buf_
  uint64_t offset_ = 0;  // archive offset of buf_[pos_]
  bool done_ = false;
};

}  // namespace brindle::zip
