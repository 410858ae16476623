#pragma once

#include <memory>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace hlua {
class LuaManager;
}

namespace brindle::api {

class LuaWeb : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr getDeclaration(const RecordPtr& instance);
  // The table as `Lib` holds it: built when the script first reads it, from the client the
  // instance answers then. An instance made ahead of its request gets its client only when the
  // request arrives.
  static ObjectPtr lazyDeclaration(const RecordPtr& instance);
};

}  // namespace brindle::api
