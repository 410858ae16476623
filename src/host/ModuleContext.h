#pragma once

#include <memory>

#include "core/Function.h"
#include "core/Record.h"

namespace hlua {

class LuaManager;

// What a `Lib` module is built from for one instance: the manager, the instance record and the
// exit function that the run view hands to the main instance (null elsewhere).
struct ModuleContext {
  std::shared_ptr<LuaManager> manager;
  brindle::RecordPtr instance;
  brindle::FunctionPtr exitFunction;
};

}  // namespace hlua
