/*
 * Holds a header's name and value as two public strings, both empty by default and stored as
 * given, with no check here.
 */
#pragma once

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::display {

// One header line of a request.
class URLRequestHeader : public Object {
  BRINDLE_OBJECT
 public:
  explicit URLRequestHeader(std::string name = "", std::string value = "")
      : name(std::move(name)), value(std::move(value)) {}
  std::string name;
  std::string value;
};

using URLRequestHeaderPtr = std::shared_ptr<URLRequestHeader>;

}  // namespace brindle::display
