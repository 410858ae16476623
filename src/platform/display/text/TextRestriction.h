#pragma once

#include <cstdint>
#include <string>

namespace brindle::display {

// Flash's restrict syntax: a list of characters and ranges ("a-z"); "^" switches between
// allowing and excluding the characters that follow, and a leading "^" starts from allowing
// everything; a backslash takes the next character literally. The last rule that names a
// character decides.
class TextRestriction {
 public:
  // +1 when the last rule that names `c` allows it, -1 when it excludes it, 0 when none does.
  static int verdictOf(const std::string& rule, uint32_t c);
  // What typing `c` enters: `c`, the same letter in the other case when only that is named as
  // allowed (a field restricted to "A-Z" takes "a" as "A"), or nothing (0).
  static uint32_t apply(const std::string& rule, uint32_t c);
};

}  // namespace brindle::display
