#pragma once

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::oauth {

// A token and its secret: the temporary credentials of the first OAuth 1.0a step.
class RequestToken : public Object {
  BRINDLE_OBJECT
 public:
  RequestToken(std::string token = "", std::string secret = "") : token(std::move(token)), secret(std::move(secret)) {}
  std::string token;
  std::string secret;
  // The token alone (what an authorisation URL carries); never the secret.
  std::string toString() const override { return token; }
};

using RequestTokenPtr = std::shared_ptr<RequestToken>;

}  // namespace brindle::oauth
