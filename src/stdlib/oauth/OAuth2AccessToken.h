#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::oauth {

// An OAuth 2.0 bearer token and its lifetime in seconds as the provider gave it (0: unknown).
class OAuth2AccessToken : public Object {
  BRINDLE_OBJECT
 public:
  OAuth2AccessToken(std::string token = "", int64_t expires = 0) : token(std::move(token)), expires(expires) {}
  std::string token;
  int64_t expires;
  std::string toString() const override { return token; }
};

using OAuth2AccessTokenPtr = std::shared_ptr<OAuth2AccessToken>;

}  // namespace brindle::oauth
