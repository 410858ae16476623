#pragma once

#include "core/Object.h"

namespace brindle::display {

// The methods scripts name most; a request takes any other method token too.
class URLRequestMethod : public Object {
  BRINDLE_OBJECT
 public:
  static inline const std::string GET = "GET";
  static inline const std::string POST = "POST";
  static inline const std::string PUT = "PUT";
  static inline const std::string DELETE = "DELETE";
  static inline const std::string HEAD = "HEAD";
  static inline const std::string OPTIONS = "OPTIONS";
};

}  // namespace brindle::display
