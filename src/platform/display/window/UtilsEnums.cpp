/*
 * Describes two sets of string constants to the class system, so that scripts reach them by name
 * as static fields.
 */
#include "platform/display/window/UtilsEnums.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Endian::staticClassInfo() {
  // Built on the first call and then shared; each later call returns the same object.
  static const ClassInfo info = ClassBuilder<Endian>("brindle.utils.Endian")
      .staticField("LITTLE_ENDIAN", &Endian::littleEndian)
      .staticField("BIG_ENDIAN", &Endian::bigEndian)
      .build();
  return info;
}

const ClassInfo& CompressionAlgorithm::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<CompressionAlgorithm>("brindle.utils.CompressionAlgorithm")
          .staticField("ZLIB", &CompressionAlgorithm::ZLIB)
          .staticField("DEFLATE", &CompressionAlgorithm::DEFLATE)
          .staticField("LZMA", &CompressionAlgorithm::LZMA)
          .build();
  return info;
}

}  // namespace brindle::display
