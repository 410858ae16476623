#pragma once

#include <string>
#include <string_view>

#include "core/Object.h"
#include "core/ValueSink.h"

namespace brindle::sys {

// JSON texts (RFC 8259). Numbers written without a fraction or exponent that fit 64 bits read
// as integers, all others as floats; integers write as integers and floats always with a
// fraction or exponent, so a value keeps its kind through a round trip.
class Json : public Object {
  BRINDLE_OBJECT
 public:
  // Containers nest at most this deep, in both directions.
  static constexpr int kMaxDepth = 200;

  // Reads `text` into `sink`. Malformed text raises "Invalid JSON at offset N: reason"; the
  // sink may then hold part of the tree, which the caller drops.
  static void parse(std::string_view text, ValueSink& sink);
  static Value parse(std::string_view text);

  // `indent` is put before each nested item, one copy per level; empty writes compactly.
  // `replacer`, when set, is called with (key, value) for every value, the root with an empty
  // key, and its result is written instead.
  // The text is at most `maxLength` bytes (0: Bytes::kMaxLength), checked as each container
  // begins: a table that holds the same table twice, level after level, would otherwise write
  // a text that doubles with each level from a script of a few lines.
  static std::string stringify(const Value& value, const std::string& indent = "",
                               const FunctionPtr& replacer = nullptr, size_t maxLength = 0);
};

}  // namespace brindle::sys
