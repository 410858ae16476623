/*
 * Builds, once on first use, the class description of the HTTP failure type: a constructor from
 * int and the code field.
 */
#include "web/HTTPError.h"

#include "core/ClassBuilder.h"

namespace brindle::web {

const ClassInfo& HTTPError::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<HTTPError>("brindle.web.HTTPError")
                                    .constructor<int>()
                                    .field("code", &HTTPError::code)
                                    .build();
  return info;
}

}  // namespace brindle::web
