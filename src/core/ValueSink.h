#pragma once

#include <cstdint>
#include <string_view>

#include "core/Value.h"

namespace brindle {

// Receives a tree of values as a stream of events, in document order: a container is opened,
// its items follow (in a record each item is preceded by its key), then it is closed. Parsers
// write into a sink so that what they read can be built straight into its final form (host
// values, Lua tables) without a copy in between.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void integer(int64_t i) = 0;
  virtual void number(double d) = 0;
  virtual void string(std::string_view s) = 0;
  virtual void startArray() = 0;
  virtual void endArray() = 0;
  virtual void startRecord() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void endRecord() = 0;
  // Anything else met in the tree: a host object, a function, a class.
  virtual void hostValue(const Value& v) = 0;
};

}  // namespace brindle
