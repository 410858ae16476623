/*
 * Describes the access token to the class system, with its constructor, fields and toString; the
 * description is built on the first call and reused afterwards.
 */
#include "stdlib/oauth/OAuth2AccessToken.h"

#include "core/ClassBuilder.h"

namespace brindle::oauth {

const ClassInfo& OAuth2AccessToken::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<OAuth2AccessToken>("brindle.oauth.OAuth2AccessToken")
      .constructor<std::string, int64_t>()
      .field("token", &OAuth2AccessToken::token)
      .field("expires", &OAuth2AccessToken::expires)
      .method("toString", &OAuth2AccessToken::toString)
      .build();
  return info;
}

}  // namespace brindle::oauth
