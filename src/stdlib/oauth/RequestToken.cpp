/*
 * Describes the token and secret pair to the class system, with both fields readable by name;
 * built on the first call, then reused.
 */
#include "stdlib/oauth/RequestToken.h"

#include "core/ClassBuilder.h"

namespace brindle::oauth {

const ClassInfo& RequestToken::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<RequestToken>("brindle.oauth.RequestToken")
      .constructor<std::string, std::string>()
      .field("token", &RequestToken::token)
      .field("secret", &RequestToken::secret)
      .method("toString", &RequestToken::toString)
      .build();
  return info;
}

}  // namespace brindle::oauth
