/*
 * Converts between bytes and Base64 text with mbedtls, for C++ callers and for scripts. Both
 * directions call the library twice: first without a buffer to learn the size, then with one of
 * that size, and the result is cut to what was written. Padding is handled here, around the
 * library calls.
 */
#include "stdlib/Base64.h"

#include <mbedtls/base64.h>

#include "core/ClassBuilder.h"
#include "stdlib/Digest.h"

namespace brindle::sys {

namespace {

// A missing argument and an explicit null both give the fallback.
bool argOr(Args a, size_t i, bool fallback) { return i < a.size() && !a[i].isNull() ? a[i].toBool() : fallback; }

}  // namespace

const ClassInfo& Base64::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Base64>("brindle.sys.Base64")
          .staticMethod("encode",
                        [](Args a) {
                          return encode(Digest::input(arg<Value>(a, 0), "Base64.encode"), argOr(a, 1, true));
                        })
          .staticMethod("decode",
                        [](Args a) {
                          const Value& text = arg<Value>(a, 0);
                          if (!text.isString()) throw Error("Base64.decode expects a string");
                          return Digest::bytes(decode(text.str(), argOr(a, 1, true)));
                        })
          .build();
  return info;
}

std::string Base64::encode(std::string_view data, bool complement) {
  size_t len = 0;
  auto* src = reinterpret_cast<const unsigned char*>(data.data());
  // The size reported for non-empty data includes a terminating NUL. One byte "M" asks for 5, the
  // second call sets len to 4 for "TQ==", and without padding "TQ" remains.
  mbedtls_base64_encode(nullptr, 0, &len, src, data.size());
  std::string out(len, '\0');
  if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &len, src,
                            data.size()) != 0)
    throw Error("Base64 encoding failed");
  out.resize(len);
  if (!complement) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

// Padded and unpadded text decode alike, whatever the flag says.
std::string Base64::decode(std::string_view text, bool) {
  // Padding is optional on the way in: complete the last group before decoding.
  std::string padded;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == ' ') continue;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=';
    if (!ok) throw Error("Invalid Base64 character at offset " + std::to_string(i));
    ++chars;
  }
  // A single left-over character carries 6 bits, too few for a byte, so no padding can complete
  // it.
  if (chars % 4 == 1) throw Error("Invalid Base64 length: " + std::to_string(chars) + " characters");
  if (chars % 4 != 0) {
    // Line breaks and spaces are not counted: "TQ" has 2 characters and gains two "=". The view
    // then points into padded, which is declared outside this block to outlive it.
    padded.assign(text);
    padded.append(4 - chars % 4, '=');
    text = padded;
  }
  auto* src = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = 0;
  int rc = mbedtls_base64_decode(nullptr, 0, &len, src, text.size());
  if (rc == MBEDTLS_ERR_BASE64_INVALID_CHARACTER) throw Error("Invalid Base64 text: misplaced padding");
  std::string out(len, '\0');
  if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &len, src,
                            text.size()) != 0)
    throw Error("Invalid Base64 text: misplaced padding");
  out.resize(len);
  return out;
}

}  // namespace brindle::sys
