/*
 * Describes the header class to scripts: a constructor taking two strings, and both strings as
 * fields, built once on the first call.
 */
#include "platform/display/net/URLRequestHeader.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& URLRequestHeader::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<URLRequestHeader>("brindle.net.URLRequestHeader")
      .constructor<std::string, std::string>()
      .field("name", &URLRequestHeader::name)
      .field("value", &URLRequestHeader::value)
      .build();
  return info;
}

}  // namespace brindle::display
