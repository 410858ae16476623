#pragma once

#include <memory>
#include <string>

#include "core/Record.h"
#include "core/Thread.h"

namespace hlua {
class LuaManager;
}

namespace brindle::api {

// Script threads: each runs a Lua instance of its own on a host thread of its own, linked to
// the instance that started it, so that ending the creator ends the thread, and counted in the
// manager's `totalThreads`, so that the teardown waits for it.
class ScriptThread {
 public:
  // Starts a thread that runs `pathOrScript`: a project path (beginning with "/" or "\"),
  // whose text is read now, or Lua source text. Returns the host thread at once.
  static ThreadPtr create(const std::shared_ptr<hlua::LuaManager>& manager, const RecordPtr& creator,
                          const Value& pathOrScript);

  // The text of the script at a project path, read as the module loader reads it.
  static std::string scriptAt(const std::string& path);

 private:
  static void run(const std::weak_ptr<hlua::LuaManager>& manager, const RecordPtr& creator,
                  const std::string& name, const std::string& source);
};

}  // namespace brindle::api
