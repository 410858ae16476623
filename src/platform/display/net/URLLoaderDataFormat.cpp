/*
 * Registers the format names as static fields of the class info; they are the strings that
 * URLLoader's `dataFormat` setter accepts.
 */
#include "platform/display/net/URLLoaderDataFormat.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& URLLoaderDataFormat::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<URLLoaderDataFormat>("brindle.net.URLLoaderDataFormat")
      .staticField("BINARY", &BINARY)
      .staticField("TEXT", &TEXT)
      .staticField("VARIABLES", &VARIABLES)
      .build();
  return info;
}

}  // namespace brindle::display
