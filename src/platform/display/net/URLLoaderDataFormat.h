#pragma once

#include <string>

#include "core/Object.h"

namespace brindle::display {

// How a URLLoader hands over what it loaded: as text, as a ByteArray, or as URLVariables.
class URLLoaderDataFormat : public Object {
  BRINDLE_OBJECT
 public:
  static inline const std::string BINARY = "binary";
  static inline const std::string TEXT = "text";
  static inline const std::string VARIABLES = "variables";
};

}  // namespace brindle::display
