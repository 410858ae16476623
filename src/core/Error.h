#pragma once

#include <exception>
#include <string>

#include "core/Value.h"

namespace brindle {

// The one failure type of the system: an exception that carries a value, as a rule the
// message string.
class Error : public std::exception {
 public:
  explicit Error(Value value);
  explicit Error(std::string message) : Error(Value(std::move(message))) {}
  explicit Error(const char* message) : Error(Value(message)) {}

  const Value& value() const noexcept { return value_; }
  const std::string& message() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Value value_;
  std::string text_;
};

// The value a caught exception stands for: the carried value of an Error, the message of
// any other standard exception.
Value errorValue(const std::exception& e);

}  // namespace brindle
