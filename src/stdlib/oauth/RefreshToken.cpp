/*
 * Describes the refresh token to the class system; the description is built on the first call and
 * reused by later ones.
 */
#include "stdlib/oauth/RefreshToken.h"

#include "core/ClassBuilder.h"

namespace brindle::oauth {

const ClassInfo& RefreshToken::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<RefreshToken>("brindle.oauth.RefreshToken")
      .constructor<std::string>()
      .field("token", &RefreshToken::token)
      .method("toString", &RefreshToken::toString)
      .build();
  return info;
}

}  // namespace brindle::oauth
