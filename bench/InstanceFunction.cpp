/*
 * Starts a script instance, runs the chunk in it once and keeps the function it returns for
 * repeated calls. The error callback stores its text in the object, and without a function every
 * run gives -1.
 */
#include "InstanceFunction.h"

#include "host/InstanceRecord.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"

namespace brindle::bench {

InstanceFunction::InstanceFunction(const std::string& chunk) {
  manager_ = hlua::LuaManager::create();
  auto onError = makeFunction([this](Args a) -> Value {
    error_ = a.empty() ? "error" : a[0].toString();
    return {};
  });
  instance_ = manager_->makeLuaInstance(nullptr, "bench", false, Value(), onError);
  manager_->runLuaInstance("", instance_, nullptr);
  auto lua = instance_->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>();
  fn_ = lua->execute(chunk, "bench").function();
  // An error the callback has already stored is kept, as it tells more than this fallback.
  if (!fn_ && error_.empty()) error_ = "chunk gave no function";
}

InstanceFunction::~InstanceFunction() {
  manager_->terminateLuaInstance(instance_);
}

int64_t InstanceFunction::run(Args arguments) {
  if (!fn_) return -1;
  Value n = fn_->call(arguments);
  return n.isNull() ? -1 : n.toInt();
}

}  // namespace brindle::bench
