#pragma once

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::oauth {

// A token and its secret: the token credentials that OAuth 1.0a requests are signed with.
class OAuth1AccessToken : public Object {
  BRINDLE_OBJECT
 public:
  OAuth1AccessToken(std::string token = "", std::string secret = "") : token(std::move(token)), secret(std::move(secret)) {}
  std::string token;
  std::string secret;
  // The token alone (what an authorisation URL carries); never the secret.
  std::string toString() const override { return token; }
};

using OAuth1AccessTokenPtr = std::shared_ptr<OAuth1AccessToken>;

}  // namespace brindle::oauth
