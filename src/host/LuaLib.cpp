/*
 * Ties one Lua engine state to the host by passing the handle it holds to the engine module's
 * primitives. The primitives are looked up once and shared by the whole process, while the handle
 * belongs to one object and is guarded by its mutex. Creation stores the handle, calls read it
 * afresh each time, and terminate clears it for good. Lua functions that cross into the host
 * become callbacks that hold their owner weakly, so keeping one does not keep the state's object
 * alive. Host exceptions thrown while Lua code runs through execute or a callback are turned into
 * a call of the Lua function "error".
 */
#include "host/LuaLib.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/NativeModules.h"

namespace hlua {

using namespace brindle;

namespace {

// The host function made from a Lua function. It reads its owner's handle at each call, so a
// call after the owner has been terminated passes null and runs nothing.
class LuaCallback final : public Function {
 public:
  LuaCallback(std::weak_ptr<LuaLib> owner, Value ref) : owner_(std::move(owner)), ref_(std::move(ref)) {}

  // The arguments travel as one array, so the primitive gets three values however many the caller
  // passed. The locked owner stays alive until the call returns.
  Value call(Args args) override {
    auto owner = owner_.lock();
    Value handle = owner ? owner->handle() : Value();
    const Value callArgs[] = {handle, ref_, std::make_shared<Array>(args)};
    try {
      return LuaLib::primitives().lua_call_function_from_pointer->call(callArgs);
    } catch (const std::exception& e) {
      // Route the failure through the engine's own error path.
      if (owner) owner->call("error", Array::make({errorValue(e)}));
      // After a failure the caller gets null, the same as from a Lua function that returned
      // nothing. An exception thrown by the "error" call itself is not caught here.
      return {};
    }
  }
  // Each crossing makes a new wrapper, so the address alone would not match one Lua function
  // passed twice; comparing the refs does.
  bool equals(const Function& other) const noexcept override {
    if (this == &other) return true;
    auto* o = dynamic_cast<const LuaCallback*>(&other);
    return o && same(o->ref_, ref_);
  }
  Value origin() const override { return ref_; }

 private:
  std::weak_ptr<LuaLib> owner_;
  Value ref_;
};

}  // namespace

FunctionPtr LuaLib::currentHookFunction;

const LuaLib::Primitives& LuaLib::primitives() {
  // The entries fill the struct by position and share one type, so a swapped pair would still
  // compile. Each number matches the length of the argument array passed at the call, for example
  // 3 for handle, script and chunk name.
  static const Primitives p{
      load("lua_create", 3),        load("lua_get_version", 0),
      load("lua_call_function", 3), load("lua_call_function_from_pointer", 3),
      load("lua_execute", 3),       load("lua_block", 1),
      load("lua_load_context", 2),  load("lua_load_libs", 2),
      load("set_global_hook", 1),
  };
  return p;
}

// The primitives are read inside the lambdas, so building the class info does not load the engine
// module.
const ClassInfo& LuaLib::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaLib>("hlua.LuaLib")
      .constructor([](Args a) -> ObjectPtr { return LuaLib::create(arg<FunctionPtr>(a, 0)); })
      .property("handle", &LuaLib::handle)
      .method("loadLibs", &LuaLib::loadLibs)
      .method("setVars", &LuaLib::setVars)
      .method("execute", &LuaLib::execute)
      .method("call", &LuaLib::call)
      .method("quarn_callback", &LuaLib::quarn_callback)
      .method("terminate", &LuaLib::terminate)
      .method("get_version", &LuaLib::get_version)
      .staticProperty("version", [] { return LuaLib::version(); })
      .staticMethod("load", [](std::string name, int argCount) { return LuaLib::load(name, argCount); })
      .staticMethod("run", [](const Value& script, RecordPtr vars) { LuaLib::run(script, vars); })
      .staticMethod("setGlobalHook", [](FunctionPtr fn) { LuaLib::setGlobalHook(std::move(fn)); })
      .staticProperty("currentHookFunction", [] { return LuaLib::currentHookFunction; })
      .staticProperty("lua_create", [] { return primitives().lua_create; })
      .staticProperty("lua_get_version", [] { return primitives().lua_get_version; })
      .staticProperty("lua_call_function", [] { return primitives().lua_call_function; })
      .staticProperty("lua_call_function_from_pointer",
                      [] { return primitives().lua_call_function_from_pointer; })
      .staticProperty("lua_execute", [] { return primitives().lua_execute; })
      .staticProperty("lua_block", [] { return primitives().lua_block; })
      .staticProperty("lua_load_context", [] { return primitives().lua_load_context; })
      .staticProperty("lua_load_libs", [] { return primitives().lua_load_libs; })
      .staticProperty("set_global_hook", [] { return primitives().set_global_hook; })
      .build();
  return info;
}

LuaLib::LuaLib() = default;

std::shared_ptr<LuaLib> LuaLib::create(FunctionPtr errorHandler) {
  auto lib = std::make_shared<LuaLib>();
  // The state keeps its callback factory for its whole life; a weak owner keeps the state
  // from holding its own binding alive.
  std::weak_ptr<LuaLib> weak = lib;
  FunctionPtr quarn = makeFunction([weak](Args a) -> Value {
    auto self = weak.lock();
    return self ? self->quarn_callback(arg<Value>(a, 0)) : Value();
  });
  const Value args[] = {quarn, errorHandler, false};
  // Set without the mutex, as no other thread has the object yet.
  lib->handle_ = primitives().lua_create->call(args);
  return lib;
}

Value LuaLib::handle() const {
  std::lock_guard lock(handleMutex_);
  return handle_;
}

void LuaLib::loadLibs(const ArrayPtr& libs) {
  const Value args[] = {handle(), libs};
  primitives().lua_load_libs->call(args);
}

void LuaLib::setVars(const RecordPtr& vars) {
  const Value args[] = {handle(), vars};
  primitives().lua_load_context->call(args);
}

// A null result may mean a failure as well as a chunk that returned nothing.
Value LuaLib::execute(const Value& script, const Value& chunkName) {
  const Value args[] = {handle(), script, chunkName};
  try {
    return primitives().lua_execute->call(args);
  } catch (const std::exception& e) {
    call("error", Array::make({errorValue(e)}));
    return {};
  }
}

Value LuaLib::call(const std::string& name, const ArrayPtr& args) {
  const Value callArgs[] = {handle(), name, args ? Value(args) : Value(Array::make())};
  return primitives().lua_call_function->call(callArgs);
}

Value LuaLib::quarn_callback(const Value& ref) {
  // Needs an object owned by a shared_ptr, as create makes; otherwise shared_from_this throws.
  auto self = std::static_pointer_cast<LuaLib>(shared_from_this());
  return FunctionPtr(std::make_shared<LuaCallback>(self, ref));
}

void LuaLib::terminate() {
  Value h;
  {
    std::lock_guard lock(handleMutex_);
    if (handle_.isNull()) return;
    h = handle_;
  }
  // Called with the mutex free, so other threads can still read the handle meanwhile. The local
  // copy outlives the lock below, so if this is the last holder, the state is let go after the
  // mutex is released.
  primitives().lua_block->call(std::span<const Value>(&h, 1));
  std::lock_guard lock(handleMutex_);
  // The state is closed when its last holder lets go: here, or when the thread running in it
  // leaves.
  handle_ = Value();
}

std::string LuaLib::get_version() const { return version(); }

std::string LuaLib::version() { return primitives().lua_get_version->call({}).toString(); }

FunctionPtr LuaLib::load(const std::string& name, int argCount) {
  return NativeModules::load("luaLib", name, argCount);
}

// A one-off run without libraries or an error handler. The object goes away on return, so
// callbacks the script left with the host then pass a null handle.
void LuaLib::run(const Value& script, const RecordPtr& vars) {
  auto lib = create(nullptr);
  lib->setVars(vars);
  lib->execute(script, Value());
}

void LuaLib::setGlobalHook(FunctionPtr fn) {
  currentHookFunction = std::move(fn);
  const Value args[] = {currentHookFunction};
  primitives().set_global_hook->call(args);
}

}  // namespace hlua
