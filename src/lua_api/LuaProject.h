#pragma once

#include <string>

#include "core/Object.h"
#include "core/Record.h"

namespace brindle::api {

// `Lib.Project`: files of the project's asset folder, read as text or bytes.
class LuaProject : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr getDeclaration();
  // The file `name`, relative to the application directory, as text (asText) or bytes; null
  // when it cannot be read.
  static Value getResource(const std::string& name, bool asText);
};

}  // namespace brindle::api
