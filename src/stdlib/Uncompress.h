#pragma once

#include <zlib.h>

#include <mutex>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"
#include "core/Record.h"

namespace brindle::zip {

// zlib's inflate, whole or piece by piece. Whole results are capped at Bytes::kMaxLength, so
// that a small input cannot make the process allocate without bound.
class Uncompress : public Object {
  BRINDLE_OBJECT
 public:
  // `windowBits` as zlib takes it: 8 to 15 for zlib data, -8 to -15 for raw deflate data,
  // +16 for gzip, +32 to detect zlib or gzip.
  explicit Uncompress(int windowBits = 15);
  ~Uncompress() override;

  // Inflates from `src` at `srcPos` into `dst` at `dstPos`: { done, read, write }.
  RecordPtr execute(const Bytes& src, int64_t srcPos, Bytes& dst, int64_t dstPos);
  void setFlushMode(const std::string& mode);
  void close();

  // The whole of `data` inflated; at most `maxLength` bytes (0: Bytes::kMaxLength).
  static BytesPtr run(const Bytes& data, int windowBits = 15, size_t maxLength = 0);

 private:
  std::mutex mutex_;  // the object can be handed to other script threads
  z_stream z_{};
  bool open_ = false;
  int flush_ = Z_SYNC_FLUSH;
};

}  // namespace brindle::zip
