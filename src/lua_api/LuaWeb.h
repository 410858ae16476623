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
};

}  // namespace brindle::api
