/*
 * Builds, once and on first use, the class description that exposes a consumer's key, secret,
 * two-string constructor and text form.
 */
#include "stdlib/oauth/Consumer.h"

#include "core/ClassBuilder.h"

namespace brindle::oauth {

const ClassInfo& Consumer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Consumer>("brindle.oauth.Consumer")
      .constructor<std::string, std::string>()
      .field("key", &Consumer::key)
      .field("secret", &Consumer::secret)
      .method("toString", &Consumer::toString)
      .build();
  return info;
}

}  // namespace brindle::oauth
