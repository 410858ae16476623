#pragma once

#include <string>

#include "core/Object.h"

namespace brindle::display {

// The byte orders of a ByteArray. The C++ names differ from the script names because
// <endian.h> defines LITTLE_ENDIAN and BIG_ENDIAN as macros.
class Endian : public Object {
  BRINDLE_OBJECT
 public:
  static inline const std::string littleEndian = "littleEndian";
  static inline const std::string bigEndian = "bigEndian";
};

// The compression formats of ByteArray.compress and uncompress.
class CompressionAlgorithm : public Object {
  BRINDLE_OBJECT
 public:
  static inline const std::string ZLIB = "zlib";
  static inline const std::string DEFLATE = "deflate";
  static inline const std::string LZMA = "lzma";
};

}  // namespace brindle::display
