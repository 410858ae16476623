#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/Array.h"
#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace hlua {

using brindle::Args;
using brindle::ArrayPtr;
using brindle::FunctionPtr;
using brindle::RecordPtr;
using brindle::Value;

// One Lua engine state, reached through the primitives of the engine module "luaLib".
class LuaLib : public brindle::Object {
  BRINDLE_OBJECT
 public:
  // The primitives, looked up once; a missing module or primitive fails here.
  struct Primitives {
    FunctionPtr lua_create, lua_get_version, lua_call_function, lua_call_function_from_pointer,
        lua_execute, lua_block, lua_load_context, lua_load_libs, set_global_hook;
  };
  static const Primitives& primitives();

  // Makes the state; `errorHandler` (message) receives the Lua errors that nothing caught.
  static std::shared_ptr<LuaLib> create(FunctionPtr errorHandler);
  LuaLib();

  // The engine state, or null once terminated.
  Value handle() const;
  void loadLibs(const ArrayPtr& libs);
  void setVars(const RecordPtr& vars);
  Value execute(const Value& script, const Value& chunkName);
  Value call(const std::string& name, const ArrayPtr& args);
  // Makes the host function that stands for the Lua function behind `ref`.
  Value quarn_callback(const Value& ref);
  // Blocks the state: code running in it stops at its next instruction, on any thread.
  void terminate();
  std::string get_version() const;

  static std::string version();
  static FunctionPtr load(const std::string& name, int argCount);
  static void run(const Value& script, const RecordPtr& vars);
  static void setGlobalHook(FunctionPtr fn);
  static FunctionPtr currentHookFunction;

 private:
  mutable std::mutex handleMutex_;
  Value handle_;
};

using LuaLibPtr = std::shared_ptr<LuaLib>;

}  // namespace hlua
