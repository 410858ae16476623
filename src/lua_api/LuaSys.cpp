#include "lua_api/LuaSys.h"

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "host/InstanceRecord.h"
#include "host/LuaManager.h"

namespace brindle::api {

const ClassInfo& LuaSys::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaSys>("LuaSys").build();
  return info;
}

RecordPtr LuaSys::getDeclaration(const std::shared_ptr<hlua::LuaManager>&,
                                 const RecordPtr& instance) {
  // The record owns the Lua state that holds these functions: keep it weakly.
  std::weak_ptr<Record> weakInstance = instance;
  return Record::make({
      {"version", BRINDLE_VERSION},
      {"same", fn([](const Value& a, const Value& b) { return same(a, b); })},
      {"trace", fn([weakInstance](const Value& value) {
         std::string text = value.toString();
         auto rec = weakInstance.lock();
         if (auto log = rec ? rec->get(hlua::InstanceRecord::LOG_LUA).function() : nullptr) {
           const Value line[] = {Value(text)};
           log->call(line);
         } else {
           trace(text, PosInfos{"LuaSys", "trace", __LINE__});
         }
       })},
      {"throw", fn([](const Value& value) -> Value { throw Error(value.toString()); })},
  });
}

}  // namespace brindle::api
