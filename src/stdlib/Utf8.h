#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Function.h"
#include "core/Object.h"

namespace brindle::sys {

// UTF-8 text: a builder of code points, and functions over texts that count code points where
// a Lua string counts bytes. A text that is not UTF-8 raises an error naming the byte offset
// of the first bad sequence (overlong forms, surrogates and values past U+10FFFF count as bad);
// `validate` only answers whether a text is UTF-8.
class Utf8 : public Object {
  BRINDLE_OBJECT
 public:
  explicit Utf8(int64_t size = 0);

  // Appends one code point; a value that is no Unicode scalar value is an error.
  void addChar(int64_t c);
  std::string toString() const override { return buffer_; }

  // ISO-8859-1 text to UTF-8, and back (a code point past U+00FF is an error).
  static std::string encode(std::string_view latin1);
  static std::string decode(std::string_view utf8);
  static void iter(std::string_view s, const FunctionPtr& f);
  static int64_t length(std::string_view s);
  // The code point at code point `index`; null past the end.
  static Value charCodeAt(std::string_view s, int64_t index);
  static bool validate(std::string_view s);
  // `len` code points from code point `pos`; a negative `len` takes the rest.
  static std::string sub(std::string_view s, int64_t pos, int64_t len);
  // Orders two texts by code points: negative, 0 or positive.
  static int64_t compare(std::string_view a, std::string_view b);

 private:
  std::string buffer_;
};

}  // namespace brindle::sys
