/*
 * Tests a character against a rule of characters and ranges. apply asks verdictOf about the
 * character, then about its other case, and returns 0 to refuse it.
 */
#include "platform/display/text/TextRestriction.h"

#include <glib.h>

#include <vector>

#include "core/Utf8Codec.h"

namespace brindle::display {

int TextRestriction::verdictOf(const std::string& rule, uint32_t c) {
  std::vector<uint32_t> r = Utf8Codec::codePoints(rule);
  int verdict = 0;
  bool including = true;
  // The last match wins: under "A-Z^Q", Q gets 1 from the range, then -1 after the '^', while q
  // stays 0.
  for (size_t i = 0; i < r.size(); ++i) {
    uint32_t lo = r[i];
    if (lo == '^') {
      including = !including;
      continue;
    }
    if (lo == '\\' && i + 1 < r.size()) lo = r[++i];
    uint32_t hi = lo;
    if (i + 2 < r.size() && r[i + 1] == '-') {
      hi = r[i + 2];
      if (hi == '\\' && i + 3 < r.size()) {
        hi = r[i + 3];
        ++i;
      }
      i += 2;
    }
    if (c >= lo && c <= hi) verdict = including ? 1 : -1;
  }
  return verdict;
}

uint32_t TextRestriction::apply(const std::string& rule, uint32_t c) {
  int verdict = verdictOf(rule, c);
  bool startsAllowed = !rule.empty() && rule[0] == '^';
  if (verdict > 0 || (verdict == 0 && startsAllowed)) return c;
  uint32_t other = g_unichar_isupper(c) ? g_unichar_tolower(c) : g_unichar_toupper(c);
  // Under "A-Z", q comes back as Q. The other case needs an explicit match; a leading '^' is not
  // enough.
  return other != c && verdictOf(rule, other) > 0 ? other : 0;
}

}  // namespace brindle::display
