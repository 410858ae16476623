#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// The one UTF-8 codec of the system. Text is a byte string; a byte that does not start a
// well-formed sequence (a stray continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF, a sequence cut short) is one character of its own, read as U+FFFD, so every
// operation answers for every input and never reads past the end.
class Utf8Codec {
 public:
  static constexpr uint32_t kReplacement = 0xFFFD;

  static bool isContinuation(int byte) noexcept { return byte >= 0x80 && byte <= 0xBF; }
  // Whether `cp` is a code point that UTF-8 can carry (not a surrogate, at most U+10FFFF).
  static bool isScalar(int64_t cp) noexcept {
    return cp >= 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  }

  // Decodes the character at byte `i` and moves `i` past it. False, with `cp` U+FFFD and `i`
  // one byte further, for a byte that does not start a well-formed sequence.
  static bool decode(std::string_view s, size_t& i, uint32_t& cp) noexcept;
  // Appends the encoding of `cp`, which must be a scalar value (see isScalar).
  static void append(std::string& out, uint32_t cp);
  static std::string encode(uint32_t cp);

  static bool isValid(std::string_view s) noexcept;
  // The number of characters.
  static size_t length(std::string_view s) noexcept;
  // The byte offset of character `n` (the text's size when it has no more than `n`).
  static size_t offsetOf(std::string_view s, size_t n) noexcept;
  // The number of characters that start in the first `byteCount` bytes.
  static size_t countBefore(std::string_view s, size_t byteCount) noexcept;
  static std::vector<uint32_t> codePoints(std::string_view s);
  // Well-formed UTF-8: each byte that starts no well-formed sequence becomes U+FFFD, and so
  // does each NUL when `replaceNul` is set (for consumers that end text at a NUL).
  static std::string makeWellFormed(std::string_view s, bool replaceNul = false);

  // Reads one line of UTF-8 text, without its line break ("\n", or "\r\n") and without a
  // byte-order mark that starts it. `readByte` answers the next byte, or a negative number at
  // the end of the input. A line that starts with 0xEF not followed by two continuation bytes
  // raises "This file not utf8 based"; a first "\r" or "\n" is skipped.
  static std::string readLine(const std::function<int()>& readByte);
};

}  // namespace brindle
