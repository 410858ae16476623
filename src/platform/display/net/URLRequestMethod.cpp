/*
 * Exposes the method names to scripts as static fields bound to the class's own strings; no
 * constructor is registered, and the description is built once.
 */
#include "platform/display/net/URLRequestMethod.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& URLRequestMethod::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<URLRequestMethod>("brindle.net.URLRequestMethod")
      .staticField("GET", &GET)
      .staticField("POST", &POST)
      .staticField("PUT", &PUT)
      .staticField("DELETE", &DELETE)
      .staticField("HEAD", &HEAD)
      .staticField("OPTIONS", &OPTIONS)
      .build();
  return info;
}

}  // namespace brindle::display
