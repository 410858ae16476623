/*
 * Turns a byte buffer or a string into a view of its raw bytes, and writes raw bytes as lowercase
 * hex, two digits a byte.
 */
#include "stdlib/Digest.h"

#include "core/Error.h"

namespace brindle::sys {

std::string_view Digest::input(const Value& v, const char* who) {
  if (auto b = v.bytes()) return b->view();
  if (v.isString()) return v.str();
  throw Error(std::string(who) + " expects bytes or a string, got " + kindName(v.kind()));
}

std::string Digest::hex(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(raw.size() * 2, '0');
  for (size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    // High half first: 0xAF gives "af".
    out[2 * i] = kDigits[c >> 4];
    out[2 * i + 1] = kDigits[c & 15];
  }
  return out;
}

}  // namespace brindle::sys
