#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brindle::display {

// Decodes PNG, JPEG, GIF and BMP bytes into straight (not premultiplied) RGBA pixels, 4 bytes a pixel,
// row by row. The header is read first: an image that is not 1 to `maxSize` pixels on each side
// is refused before any pixel is decoded, so that a forged header cannot make the decoder
// allocate a huge image. Failures are Errors with the decoder's reason.
class ImageDecoder {
 public:
  struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // in the file: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::unique_ptr<unsigned char, void (*)(void*)> rgba{nullptr, nullptr};
  };

  static Image decode(const uint8_t* data, size_t length, int maxSize);
};

}  // namespace brindle::display
