/*
 * Inflates zlib, gzip or raw deflate data through one z_stream held by the object. Scripts either
 * construct an object and call execute repeatedly, the stream keeping its state between calls, or
 * call run, which builds a temporary object and grows an output buffer until the stream ends. The
 * mutex covers the stream, the open flag and the flush mode, so execute, setFlushMode and close
 * exclude one another. After close, execute raises an error.
 */
#include "stdlib/Uncompress.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "stdlib/Compress.h"

namespace brindle::zip {

namespace {

// A position equal to the length passes and leaves zero bytes, so execute may be called without
// new input to fetch output zlib still holds.
void checkRange(const Bytes& b, int64_t pos, const char* what) {
  if (pos < 0 || static_cast<uint64_t>(pos) > b.length())
    throw Error(std::string(what) + " position out of bounds");
}

const Bytes& bytesArg(Args a, size_t i, const char* what) {
  auto b = arg<Value>(a, i).bytes();
  if (!b) throw Error(std::string(what) + ": no bytes");
  return *b;
}

void checkWindowBits(int bits) {
  // Wide, so that negating the most negative int a script can pass is defined.
  int64_t wide = bits;
  // Strips the format offset to leave the bare window size: -15, 31 and 47 all become 15. A value
  // of 16 becomes 0 and is refused below.
  int64_t base = wide < 0 ? -wide : wide > 31 ? wide - 32 : wide > 15 ? wide - 16 : wide;
  if (base < 8 || base > 15) throw Error("Window bits " + std::to_string(bits) + " are not ones zlib takes");
}

std::string zlibMessage(const z_stream& z, const char* fallback) { return z.msg ? z.msg : fallback; }

}  // namespace

const ClassInfo& Uncompress::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Uncompress>("brindle.zip.Uncompress")
      .constructor([](Args a) -> ObjectPtr {
        // A missing or null argument means 15, zlib data with the largest window.
        return std::make_shared<Uncompress>(a.empty() || a[0].isNull() ? 15 : arg<int>(a, 0));
      })
      .method("execute", [](Uncompress& u, Args a) {
        auto dst = arg<Value>(a, 2).bytes();
        if (!dst) throw Error("execute: no output bytes");
        return u.execute(bytesArg(a, 0, "execute"), arg<int64_t>(a, 1), *dst, arg<int64_t>(a, 3));
      })
      .method("setFlushMode", &Uncompress::setFlushMode)
      .method("close", [](Uncompress& u, Args) { u.close(); })
      .staticMethod("run", [](Args a) {
        return Uncompress::run(bytesArg(a, 0, "run"), a.size() < 2 || a[1].isNull() ? 15 : arg<int>(a, 1));
      })
      .build();
  return info;
}

Uncompress::Uncompress(int windowBits) {
  checkWindowBits(windowBits);
  if (inflateInit2(&z_, windowBits) != Z_OK) throw Error("Cannot start decompressing");
  // Set only once inflateInit2 has succeeded, because close uses it to decide whether there is
  // zlib state to free.
  open_ = true;
}

Uncompress::~Uncompress() { close(); }

void Uncompress::close() {
  std::lock_guard lock(mutex_);
  // The flag makes a second close, or the destructor after an explicit close, do nothing.
  if (open_) inflateEnd(&z_);
  open_ = false;
}

void Uncompress::setFlushMode(const std::string& mode) {
  // Translated before locking; the new mode applies from the next execute, while run has its own
  // fixed mode.
  int flush = flushModeOf(mode);
  std::lock_guard lock(mutex_);
  flush_ = flush;
}

RecordPtr Uncompress::execute(const Bytes& src, int64_t srcPos, Bytes& dst, int64_t dstPos) {
  std::lock_guard lock(mutex_);
  if (!open_) throw Error("The decompressor is closed");
  checkRange(src, srcPos, "Source");
  checkRange(dst, dstPos, "Destination");
  z_.next_in = const_cast<Bytef*>(src.data().data() + srcPos);
  // zlib counts in uInt, so a longer remainder is cut to UINT_MAX and the caller continues from
  // the returned read count.
  z_.avail_in = static_cast<uInt>(std::min<uint64_t>(src.length() - srcPos, UINT_MAX));
  z_.next_out = dst.data().data() + dstPos;
  z_.avail_out = static_cast<uInt>(std::min<uint64_t>(dst.length() - dstPos, UINT_MAX));
  uInt inBefore = z_.avail_in, outBefore = z_.avail_out;
  int rc = inflate(&z_, flush_);
  // Z_BUF_ERROR is left out on purpose: it means no progress was possible, and the caller sees
  // that as zero read and written.
  if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
    throw Error("Invalid compressed data at input byte " + std::to_string(z_.total_in) + ": " +
                zlibMessage(z_, "corrupt stream"));
  }
  return Record::make({{"done", rc == Z_STREAM_END},
                       {"read", static_cast<int64_t>(inBefore - z_.avail_in)},
                       {"write", static_cast<int64_t>(outBefore - z_.avail_out)}});
}

BytesPtr Uncompress::run(const Bytes& data, int windowBits, size_t maxLength) {
  if (maxLength == 0 || maxLength > Bytes::kMaxLength) maxLength = Bytes::kMaxLength;
  Uncompress u(windowBits);
  z_stream& z = u.z_;
  auto out = std::make_shared<Bytes>();
  std::vector<uint8_t>& buf = out->data();
  // Starts at four times the input, within the limits: 1000 bytes of input give 4000 when the cap
  // allows it.
  buf.resize(std::clamp<size_t>(data.length() * 4, 1024, maxLength));
  z.next_in = const_cast<Bytef*>(data.data().data());
  z.avail_in = static_cast<uInt>(data.length());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // Grows only when the buffer is full, doubling up to the cap; a full buffer at the cap with
    // the stream unfinished is an error.
    if (z.total_out == buf.size()) {
      if (buf.size() >= maxLength) {
        throw Error("The uncompressed data is longer than the " + std::to_string(maxLength) +
                    " bytes allowed");
      }
      buf.resize(std::min(buf.size() * 2, maxLength));
    }
    // Recomputed on each pass because resize may have moved the buffer.
    z.next_out = buf.data() + z.total_out;
    z.avail_out = static_cast<uInt>(buf.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    // No progress with all input used means the stream was cut short; without this check the loop
    // would never end.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      throw Error("The compressed data ends early, after " + std::to_string(z.total_in) + " bytes");
    }
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      throw Error("Invalid compressed data at input byte " + std::to_string(z.total_in) + ": " +
                  zlibMessage(z, "corrupt stream"));
    }
  }
  buf.resize(z.total_out);
  return out;
}

}  // namespace brindle::zip
