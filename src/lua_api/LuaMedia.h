/*
 * Declares the builder of the `Lib.Media` table, given the host manager, the instance served and
 * the callback for exit and restart.
 */
#pragma once

#include <memory>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace hlua {
class LuaManager;
}

namespace brindle::api {

class LuaMedia : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr getDeclaration(const std::shared_ptr<hlua::LuaManager>& manager,
                                  const RecordPtr& instance, const FunctionPtr& exitFunction);
};

}  // namespace brindle::api
