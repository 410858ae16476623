#pragma once

#include <mbedtls/pk.h>

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::net {

class Key;
using KeyPtr = std::shared_ptr<Key>;

// A public or private key (mbed TLS), read from PEM or DER.
class Key : public Object {
  BRINDLE_OBJECT
 public:
  Key();
  ~Key() override;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  static KeyPtr readPEM(const std::string& text, bool isPublic, const Value& password);
  static KeyPtr loadFile(const std::string& path, bool isPublic, const Value& password);
  // A private key from a value: a Key, PEM text, or the path of a file; null for null.
  static KeyPtr of(const Value& value);

  mbedtls_pk_context* pk() noexcept { return &pk_; }

 private:
  mbedtls_pk_context pk_;
};

}  // namespace brindle::net
