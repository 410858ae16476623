/*
 * Reads and writes UTF-8 one character at a time. The counting, offset, validation and repair
 * functions all walk the text with decode, which moves the index by at least one byte even on bad
 * input, so their loops end. Only readLine works without it, taking single bytes from a callback.
 */
#include "core/Utf8Codec.h"

#include <algorithm>

#include "core/Error.h"

namespace brindle {

// The caller must keep i below s.size(), since the first byte is read unchecked.
bool Utf8Codec::decode(std::string_view s, size_t& i, uint32_t& cp) noexcept {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  size_t n;
  // The allowed range of the second byte narrows for the lead bytes that could otherwise
  // spell an overlong form, a surrogate or a code point past U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only spell code points below U+0080, which take
  // one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    cp = kReplacement;
    ++i;
    return false;
  }
  // A sequence cut short gives up only its first byte: a text ending in E2 82 yields two
  // replacement characters.
  if (i + n > s.size()) {
    cp = kReplacement;
    ++i;
    return false;
  }
  uint32_t value = cp;
  for (size_t k = 1; k < n; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
      cp = kReplacement;
      // Only the lead byte is skipped, so a good character after it survives: E2 41 reads as
      // U+FFFD and then "A".
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 130, then 8364, which is
    // U+20AC.
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  i += n;
  return true;
}

void Utf8Codec::append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8Codec::encode(uint32_t cp) {
  std::string out;
  append(out, cp);
  return out;
}

bool Utf8Codec::isValid(std::string_view s) noexcept {
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    if (!decode(s, i, cp)) return false;
  }
  return true;
}

size_t Utf8Codec::length(std::string_view s) noexcept {
  size_t n = 0;
  uint32_t cp;
  for (size_t i = 0; i < s.size(); decode(s, i, cp)) ++n;
  return n;
}

size_t Utf8Codec::offsetOf(std::string_view s, size_t n) noexcept {
  size_t i = 0;
  uint32_t cp;
  for (size_t c = 0; c < n && i < s.size(); ++c) decode(s, i, cp);
  return i;
}

size_t Utf8Codec::countBefore(std::string_view s, size_t byteCount) noexcept {
  size_t limit = std::min(byteCount, s.size());
  size_t n = 0;
  uint32_t cp;
  // Decoding sees the whole text, not a prefix cut at the limit, so a two-byte character with only
  // its first byte inside the limit counts once.
  for (size_t i = 0; i < limit; decode(s, i, cp)) ++n;
  return n;
}

std::vector<uint32_t> Utf8Codec::codePoints(std::string_view s) {
  std::vector<uint32_t> out;
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    decode(s, i, cp);
    out.push_back(cp);
  }
  return out;
}

std::string Utf8Codec::makeWellFormed(std::string_view s, bool replaceNul) {
  std::string out;
  out.reserve(s.size());
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (decode(s, i, cp) && !(replaceNul && cp == 0)) {
      // Good characters are copied byte for byte; a replaced byte grows to the three bytes of
      // U+FFFD, so the result can outgrow the reserved size.
      out.append(s.substr(start, i - start));
    } else {
      append(out, kReplacement);
    }
  }
  return out;
}

std::string Utf8Codec::readLine(const std::function<int()>& readByte) {
  int b = readByte();
  if (b < 0) return "";
  std::string line;
  if (b == 0xEF) {
    // A byte-order mark is skipped. Any other well-formed character that starts with 0xEF
    // (U+F000 to U+FFFF) is text like any other; anything else is not UTF-8.
    int b1 = readByte();
    // The third byte is read only after a valid second one, so no byte is taken from the input
    // needlessly.
    int b2 = isContinuation(b1) ? readByte() : -1;
    if (!isContinuation(b1) || !isContinuation(b2)) throw Error("This file not utf8 based");
    if (b1 != 0xBB || b2 != 0xBF) {
      line += static_cast<char>(b);
      line += static_cast<char>(b1);
      line += static_cast<char>(b2);
    }
  } else if (b != 13 && b != 10) {
    // After a dropped first "\r" or "\n" reading goes on to the next "\n": "\nab\n" gives "ab",
    // while "\r\n" gives an empty line.
    line += static_cast<char>(b);
  }
  while ((b = readByte()) >= 0 && b != 10) line += static_cast<char>(b);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace brindle
