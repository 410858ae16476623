#pragma once

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::oauth {

// The application's identity at the provider: its key (client id) and secret.
class Consumer : public Object {
  BRINDLE_OBJECT
 public:
  Consumer(std::string key = "", std::string secret = "") : key(std::move(key)), secret(std::move(secret)) {}
  std::string key;
  std::string secret;
  // The key only: the secret never reaches a log.
  std::string toString() const override { return "[Consumer " + key + "]"; }
};

using ConsumerPtr = std::shared_ptr<Consumer>;

}  // namespace brindle::oauth
