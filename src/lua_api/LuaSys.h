/*
 * Declares one static call that returns a record for a manager and an instance, with LuaManager
 * left incomplete here.
 */
#pragma once

#include <memory>

#include "core/Object.h"
#include "core/Record.h"

namespace hlua {
class LuaManager;
}

namespace brindle::api {

// `Lib.Sys`: the scripts' general library.
class LuaSys : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr getDeclaration(const std::shared_ptr<hlua::LuaManager>& manager,
                                  const RecordPtr& instance);
};

}  // namespace brindle::api
