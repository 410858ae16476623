#pragma once

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::oauth {

// The OAuth 2.0 refresh token that buys a new access token.
class RefreshToken : public Object {
  BRINDLE_OBJECT
 public:
  explicit RefreshToken(std::string token = "") : token(std::move(token)) {}
  std::string token;
  std::string toString() const override { return token; }
};

using RefreshTokenPtr = std::shared_ptr<RefreshToken>;

}  // namespace brindle::oauth
