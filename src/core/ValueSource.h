#pragma once

#include "core/Object.h"
#include "core/ValueSink.h"

namespace brindle {

// A value that is not built yet: it writes itself into a sink on demand. A host function
// returns one where the result is a large tree read from text (a parsed JSON document), so
// that the Lua binding builds the tables directly from the text, and host code that wants the
// value itself calls `value()`. Every `emit` produces the whole tree or raises an error.
class ValueSource : public Object {
  BRINDLE_OBJECT
 public:
  virtual void emit(ValueSink& sink) const = 0;
  // The tree as host values.
  virtual Value value() const;
  std::string toString() const override { return value().toString(); }

 protected:
  bool getDynamic(std::string_view name, Value& out) override;
};

}  // namespace brindle
