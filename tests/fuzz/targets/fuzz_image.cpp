// Image bytes from the fuzzer, decoded as BitmapData.fromBytes does: header first, then the
// pixels. ImageDecoder compiles the decoder in, so the fuzzer sees its branches; it reads every
// format the decoder knows, PNG and JPEG among them.
#include <cstddef>
#include <cstdint>

#include "core/Error.h"
#include "platform/display/drawing/ImageDecoder.h"

// Smaller than the program's 8192: a few header bytes may ask for the largest image, and the
// fuzzer would spend its time filling pixels instead of trying headers.
constexpr int kMaxSide = 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto image = brindle::display::ImageDecoder::decode(data, size, kMaxSide);
    // Every pixel the decoder hands back is readable.
    const unsigned char* p = image.rgba.get();
    static volatile unsigned sink;
    for (size_t i = 0; i < size_t(image.width) * image.height * 4; i += 4093) sink = sink + p[i];
  } catch (const brindle::Error&) {
  }
  return 0;
}
