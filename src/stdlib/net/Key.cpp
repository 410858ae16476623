/*
 * Reads mbed TLS keys from PEM text, DER bytes or files. A Key owns its parse context from
 * constructor to destructor, so a loader that throws still releases it through the shared pointer.
 * Both loaders report a failed parse as an Error with the library's text, and `of` picks the
 * loader from the value.
 */
#include "stdlib/net/Key.h"

#include <mbedtls/error.h>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::net {

namespace {
std::string tlsError(int code) {
  char buf[160];
  mbedtls_strerror(code, buf, sizeof buf);
  return buf;
}
}  // namespace

const ClassInfo& Key::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Key>("brindle.net.Key")
      .staticMethod("readPEM", [](const std::string& text, bool isPublic, const Value& password) {
        return Key::readPEM(text, isPublic, password);
      })
      .staticMethod("loadFile", [](const std::string& path, bool isPublic, const Value& password) {
        return Key::loadFile(path, isPublic, password);
      })
      .build();
  return info;
}

Key::Key() { mbedtls_pk_init(&pk_); }
Key::~Key() { mbedtls_pk_free(&pk_); }

KeyPtr Key::readPEM(const std::string& text, bool isPublic, const Value& password) {
  auto k = std::make_shared<Key>();
  // PEM text is parsed with its terminating NUL; DER without.
  bool pem = text.find("-----BEGIN") != std::string::npos;
  auto* data = reinterpret_cast<const unsigned char*>(text.c_str());
  // c_str() guarantees a NUL at index size(), so the extra byte is inside the string.
  size_t len = pem ? text.size() + 1 : text.size();
  std::string pass = password.isNull() ? std::string() : password.toString();
  int r = isPublic ? mbedtls_pk_parse_public_key(k->pk(), data, len)
                   : mbedtls_pk_parse_key(k->pk(), data, len, reinterpret_cast<const unsigned char*>(pass.data()), pass.size());
  if (r != 0) throw Error("Invalid key: " + tlsError(r));
  return k;
}

KeyPtr Key::loadFile(const std::string& path, bool isPublic, const Value& password) {
  auto k = std::make_shared<Key>();
  std::string pass = password.isNull() ? std::string() : password.toString();
  // Null passes no password at all, while an empty string is passed as one. Public keys ignore it.
  int r = isPublic ? mbedtls_pk_parse_public_keyfile(k->pk(), path.c_str())
                   : mbedtls_pk_parse_keyfile(k->pk(), path.c_str(), password.isNull() ? nullptr : pass.c_str());
  if (r != 0) throw Error("Cannot load the key " + path + ": " + tlsError(r));
  return k;
}

// A string without the PEM marker is taken as a path, so DER bytes do not work here. No password
// is passed on; a protected key has to be read with readPEM or loadFile.
KeyPtr Key::of(const Value& value) {
  if (value.isNull()) return nullptr;
  if (auto k = value.as<Key>()) return k;
  if (!value.isString()) throw Error("Not a key: " + value.toString());
  if (value.str().find("-----BEGIN") != std::string::npos) return readPEM(value.str(), false, Value());
  return loadFile(value.str(), false, Value());
}

}  // namespace brindle::net
