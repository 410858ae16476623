#include "platform/display/drawing/ImageDecoder.h"

// The decoder is compiled here, private to this file, rather than taken from the library: its
// allocations are zeroed, so that a file whose scans use a Huffman table it never defined reads
// an empty table instead of uninitialised memory (which sends stb 2.27 reading past its tables).
// Only the formats the framework knows as images (those a Loader names: PNG, JPEG, GIF, BMP);
// stb's other readers (TGA, PSD, HDR, PIC, PNM) are left out of reach of outside bytes.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_MALLOC(size) calloc(1, size)
#define STBI_REALLOC(p, size) realloc(p, size)
#define STBI_FREE(p) free(p)
#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>

#include "core/Error.h"

namespace brindle::display {

namespace {

std::string decodeError() {
  const char* why = stbi_failure_reason();
  return std::string("Could not decode the image: ") + (why ? why : "unknown format");
}

// The JPEG decoder trusts the symbol counts of a Huffman table (DHT segment): counts that add
// up past the 256 symbols a table can hold make it write past its tables. Such a file is
// malformed. Rather than follow the decoder's own walk through the segments, every place that
// it could take for a DHT segment (the bytes FF C4, which valid entropy-coded data never holds)
// is read as the decoder would read one, and a table of more than 256 symbols refuses the file.
bool jpegTablesFit(const uint8_t* p, size_t n) {
  // A JPEG as the decoder knows one: FF, any number of fill bytes FF, then D8.
  size_t start = 0;
  while (start < n && p[start] == 0xFF) ++start;
  if (start == 0 || start >= n || p[start] != 0xD8) return true;
  auto at = [&](size_t i) -> int { return i < n ? p[i] : 0; };  // the decoder reads 0 past the end
  for (size_t m = start; m + 1 < n; ++m) {
    if (p[m] != 0xFF || p[m + 1] != 0xC4) continue;
    size_t i = m + 2;
    long left = (at(i) << 8 | at(i + 1)) - 2;
    i += 2;
    while (left > 0 && i < n) {
      int q = at(i++);
      if ((q >> 4) > 1 || (q & 15) > 3) break;  // the decoder stops there itself
      long symbols = 0;
      for (int k = 0; k < 16; ++k) symbols += at(i++);
      if (symbols > 256) return false;
      i += size_t(symbols);
      left -= 17 + symbols;
    }
  }
  return true;
}

// The PNG reader sizes its buffer from a data chunk's declared length before it reads the
// chunk, so a few bytes that claim a 2 GB chunk make it allocate 2 GB. Chunks are walked as
// the reader walks them, up to the end chunk: one that claims more bytes than follow is refused.
bool pngChunksFit(const uint8_t* p, size_t n) {
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (n < 8 || std::memcmp(p, kSignature, 8) != 0) return true;  // not a PNG
  size_t i = 8;
  while (i + 8 <= n) {
    size_t length = size_t(p[i]) << 24 | size_t(p[i + 1]) << 16 | size_t(p[i + 2]) << 8 | p[i + 3];
    if (length > n - i - 8) return false;
    if (std::memcmp(p + i + 4, "IEND", 4) == 0) break;
    i += 8 + length + 4;  // header, data, CRC
  }
  return true;
}

}  // namespace

ImageDecoder::Image ImageDecoder::decode(const uint8_t* data, size_t length, int maxSize) {
  if (!data || length == 0) throw Error("fromBytes: no image bytes");
  if (length > size_t(INT_MAX)) throw Error("fromBytes: the image is too large");
  int len = static_cast<int>(length);
  if (!jpegTablesFit(data, length)) throw Error("Could not decode the image: bad DHT header");
  if (!pngChunksFit(data, length)) throw Error("Could not decode the image: truncated PNG chunk");
  Image image;
  int& w = image.width;
  int& h = image.height;
  if (!stbi_info_from_memory(data, len, &w, &h, &image.channels)) throw Error(decodeError());
  if (w < 1 || h < 1 || w > maxSize || h > maxSize) {
    throw Error("Invalid BitmapData dimensions: " + std::to_string(w) + " x " + std::to_string(h) +
                " (width and height must be 1 to " + std::to_string(maxSize) + ")");
  }
  int dw = 0, dh = 0, channels = 0;
  unsigned char* rgba = stbi_load_from_memory(data, len, &dw, &dh, &channels, 4);
  if (!rgba) throw Error(decodeError());
  image.rgba = {rgba, stbi_image_free};
  // The pixels are read as the header said; a decoder that disagrees with it is refused.
  if (dw != w || dh != h) throw Error("Could not decode the image: inconsistent size");
  image.channels = channels;
  return image;
}

}  // namespace brindle::display
