/*
 * Deflates bytes with zlib, either through a stream object fed by repeated execute calls or in one
 * go with run. The z_stream keeps the compression state between calls, and the mutex guards it
 * together with the open flag and the flush mode. The mode starts as FINISH, so a caller feeding
 * input in pieces has to set another mode first and return to FINISH for the last piece.
 */
#include "stdlib/Compress.h"

#include "core/ClassBuilder.h"

namespace brindle::zip {

namespace {

void checkRange(const Bytes& b, int64_t pos, const char* what) {
  // A position equal to the length is allowed and leaves an empty range.
  if (pos < 0 || static_cast<uint64_t>(pos) > b.length())
    throw Error(std::string(what) + " position out of bounds");
}

const Bytes& bytesArg(Args a, size_t i, const char* what) {
  auto b = arg<Value>(a, i).bytes();
  if (!b) throw Error(std::string(what) + ": no bytes");
  return *b;
}

}  // namespace

// Names match exactly, including case.
int flushModeOf(const std::string& mode) {
  if (mode == "NO") return Z_NO_FLUSH;
  if (mode == "SYNC") return Z_SYNC_FLUSH;
  if (mode == "FULL") return Z_FULL_FLUSH;
  if (mode == "FINISH") return Z_FINISH;
  if (mode == "BLOCK") return Z_BLOCK;
  throw Error("Not a flush mode: " + mode + " (NO, SYNC, FULL, FINISH or BLOCK)");
}

const ClassInfo& Compress::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Compress>("brindle.zip.Compress")
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<Compress>(a.empty() || a[0].isNull() ? -1 : arg<int>(a, 0),
                                          a.size() < 2 || a[1].isNull() ? 15 : arg<int>(a, 1));
      })
      .method("execute", [](Compress& c, Args a) {
        auto dst = arg<Value>(a, 2).bytes();
        if (!dst) throw Error("execute: no output bytes");
        return c.execute(bytesArg(a, 0, "execute"), arg<int64_t>(a, 1), *dst, arg<int64_t>(a, 3));
      })
      .method("setFlushMode", &Compress::setFlushMode)
      .method("close", [](Compress& c, Args) { c.close(); })
      .staticMethod("run", [](Args a) {
        return Compress::run(bytesArg(a, 0, "run"), a.size() < 2 || a[1].isNull() ? -1 : arg<int>(a, 1));
      })
      .build();
  return info;
}

Compress::Compress(int level, int windowBits) {
  if (level < -1 || level > 9) throw Error("Compression level " + std::to_string(level) + " is not from -1 to 9");
  // Wide, so that the magnitude of the most negative int a script can pass is defined.
  int64_t bits = std::abs(static_cast<int64_t>(windowBits));
  if (bits < 8 || bits > 15)
    throw Error("Window bits " + std::to_string(windowBits) + " are not from 8 to 15 or -8 to -15");
  // If this fails the constructor throws, so the destructor does not run and open_ has not been
  // set.
  if (deflateInit2(&z_, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("Cannot start compressing");
  open_ = true;
}

Compress::~Compress() { close(); }

void Compress::close() {
  std::lock_guard lock(mutex_);
  // The flag lets deflateEnd run once, although the destructor calls close again after an explicit
  // close.
  if (open_) deflateEnd(&z_);
  open_ = false;
}

void Compress::setFlushMode(const std::string& mode) {
  // Resolved before flush_ is touched, so an unknown name leaves the current mode in place.
  int flush = flushModeOf(mode);
  std::lock_guard lock(mutex_);
  flush_ = flush;
}

RecordPtr Compress::execute(const Bytes& src, int64_t srcPos, Bytes& dst, int64_t dstPos) {
  std::lock_guard lock(mutex_);
  if (!open_) throw Error("The compressor is closed");
  checkRange(src, srcPos, "Source");
  checkRange(dst, dstPos, "Destination");
  // The pointers are set afresh on each call, so the caller may pass other buffers next time, and
  // must advance the positions itself by the returned counts.
  z_.next_in = const_cast<Bytef*>(src.data().data() + srcPos);
  // zlib counts in uInt, so a longer range is cut to UINT_MAX and the rest takes further calls.
  z_.avail_in = static_cast<uInt>(std::min<uint64_t>(src.length() - srcPos, UINT_MAX));
  z_.next_out = dst.data().data() + dstPos;
  z_.avail_out = static_cast<uInt>(std::min<uint64_t>(dst.length() - dstPos, UINT_MAX));
  uInt inBefore = z_.avail_in, outBefore = z_.avail_out;
  int rc = deflate(&z_, flush_);
  // Z_BUF_ERROR is let through: it means no progress was possible, and shows as done false with
  // both counts 0.
  if (rc == Z_STREAM_ERROR) throw Error("Compression failed");
  // With 200 bytes offered and 50 left over, read is 150.
  return Record::make({{"done", rc == Z_STREAM_END},
                       {"read", static_cast<int64_t>(inBefore - z_.avail_in)},
                       {"write", static_cast<int64_t>(outBefore - z_.avail_out)}});
}

BytesPtr Compress::run(const Bytes& data, int level, bool raw) {
  Compress c(level, raw ? -15 : 15);
  // deflateBound gives the worst-case size for this stream's settings, so a single Z_FINISH call
  // can complete; it needs the stream initialised first. The buffer is then trimmed to total_out.
  auto out = std::make_shared<Bytes>(deflateBound(&c.z_, static_cast<uLong>(data.length())));
  c.z_.next_in = const_cast<Bytef*>(data.data().data());
  c.z_.avail_in = static_cast<uInt>(data.length());
  c.z_.next_out = out->data().data();
  c.z_.avail_out = static_cast<uInt>(out->length());
  if (deflate(&c.z_, Z_FINISH) != Z_STREAM_END) throw Error("Compression failed");
  out->data().resize(c.z_.total_out);
  return out;
}

}  // namespace brindle::zip
