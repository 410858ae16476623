/*
 * Builds the class description of the OAuth 1 token on first use and keeps it in a static, so
 * later calls return the same object.
 */
#include "stdlib/oauth/OAuth1AccessToken.h"

#include "core/ClassBuilder.h"

namespace brindle::oauth {

const ClassInfo& OAuth1AccessToken::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<OAuth1AccessToken>("brindle.oauth.OAuth1AccessToken")
      .constructor<std::string, std::string>()
      .field("token", &OAuth1AccessToken::token)
      .field("secret", &OAuth1AccessToken::secret)
      .method("toString", &OAuth1AccessToken::toString)
      .build();
  return info;
}

}  // namespace brindle::oauth
