#pragma once

#include <string>
#include <vector>

#include "core/Value.h"
#include "core/ValueSink.h"

namespace brindle {

// A sink that builds host values: arrays, records and scalars. A record that receives the same
// key twice keeps the last value, where the first one stood.
class ValueBuilder final : public ValueSink {
 public:
  void null() override { add(Value()); }
  void boolean(bool b) override { add(b); }
  void integer(int64_t i) override { add(i); }
  void number(double d) override { add(d); }
  void string(std::string_view s) override { add(Value(s)); }
  void startArray() override;
  void endArray() override;
  void startRecord() override;
  void key(std::string_view name) override { keys_.emplace_back(name); }
  void endRecord() override;
  void hostValue(const Value& v) override { add(v); }

  // The finished value; null before anything was written.
  Value& result() noexcept { return result_; }

 private:
  void add(Value v);
  std::vector<Value> open_;  // the containers being filled, innermost last
  std::vector<std::string> keys_;  // the pending key of each open record
  Value result_;
};

}  // namespace brindle
