#pragma once

#include <zlib.h>

#include <mutex>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"
#include "core/Record.h"

namespace brindle::zip {

// zlib's deflate (RFC 1950 framing around RFC 1951 data), whole or piece by piece.
class Compress : public Object {
  BRINDLE_OBJECT
 public:
  // `level` from 0 (stored) to 9 (smallest); -1 for zlib's default. A negative `windowBits`
  // (-8 to -15) writes raw deflate data without the zlib frame.
  explicit Compress(int level = -1, int windowBits = 15);
  ~Compress() override;

  // Compresses from `src` at `srcPos` into `dst` at `dstPos`: { done, read, write }.
  RecordPtr execute(const Bytes& src, int64_t srcPos, Bytes& dst, int64_t dstPos);
  // "NO", "SYNC", "FULL", "FINISH" or "BLOCK"; FINISH at first.
  void setFlushMode(const std::string& mode);
  void close();

  // The whole of `data` deflated at `level`.
  static BytesPtr run(const Bytes& data, int level, bool raw = false);

 private:
  std::mutex mutex_;  // the object can be handed to other script threads
  z_stream z_{};
  bool open_ = false;
  int flush_ = Z_FINISH;
};

// The flush constant of zlib for a mode name; an error for an unknown name.
int flushModeOf(const std::string& mode);

}  // namespace brindle::zip
