#pragma once

#include <string>

#include "core/Bytes.h"
#include "core/Object.h"

namespace brindle::display {

// Files the application ships, found beside the executable.
class Assets : public Object {
  BRINDLE_OBJECT
 public:
  // The directory of the running executable (the current directory when it cannot be known).
  static std::string executableDirectory();
  // Where the application's files are: the executable's directory, unless tests point it
  // elsewhere.
  static std::string applicationDirectory();
  static void setApplicationDirectory(std::string directory);
  // The file at `path` (relative to the application directory) as bytes, or null when it
  // cannot be read.
  static BytesPtr getBytes(const std::string& path);
  // The same as UTF-8 text, or null.
  static Value getText(const std::string& path);
};

}  // namespace brindle::display
