#pragma once

#include <string_view>

#include "core/Function.h"

namespace brindle {

// The registry of native modules: each module offers primitives, looked up by name and
// argument count. The engine module "luaLib" and the glue module "sqlite3" live here.
class NativeModules {
 public:
  static void add(std::string_view module, std::string_view name, int argCount, FunctionPtr fn);
  // The primitive, or an error naming the missing module or primitive.
  static FunctionPtr load(std::string_view module, std::string_view name, int argCount);
};

}  // namespace brindle
