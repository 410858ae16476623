#pragma once

#include <string>

#include "core/Object.h"

namespace brindle::web {

// An HTTP failure with its status code; its text form is "HTTPError " and the code.
class HTTPError : public Object {
  BRINDLE_OBJECT
 public:
  explicit HTTPError(int code) : code(code) {}
  int code;
  std::string toString() const override { return "HTTPError " + std::to_string(code); }
};

}  // namespace brindle::web
