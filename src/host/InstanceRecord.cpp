/*
 * Looks up an instance's `LuaLib` where the type is complete for the cast.
 */
#include "host/InstanceRecord.h"

#include "host/LuaLib.h"

namespace hlua {

std::shared_ptr<LuaLib> InstanceRecord::lua(const brindle::RecordPtr& record) {
  return record ? record->get(LUA).as<LuaLib>() : nullptr;
}

}  // namespace hlua
