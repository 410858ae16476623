#include "lua_api/ScriptThread.h"

#include "core/Error.h"
#include "core/Trace.h"
#include "host/DefaultLuaVars.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"
#include "host/InstanceRecord.h"

namespace brindle::api {

namespace {

using hlua::LuaManager;
using IR = hlua::InstanceRecord;

constexpr const char* kTraceClass = "LuaSys";

// Whether the instance still runs: its engine state exists and has not been blocked.
bool isRunning(const RecordPtr& instance) {
  auto lua = hlua::InstanceRecord::lua(instance);
  return lua && !lua->handle().isNull();
}

}  // namespace

std::string ScriptThread::scriptAt(const std::string& path) {
  Value content = hlua::DefaultLuaVars::getPathContent(path);
  if (content.isNull()) throw Error("Path not found: " + hlua::DefaultLuaVars::normalizePath(path));
  return content.toString();
}

ThreadPtr ScriptThread::create(const std::shared_ptr<LuaManager>& manager, const RecordPtr& creator,
                               const Value& pathOrScript) {
  if (pathOrScript.isNull()) throw Error("Nil path or script");
  if (!manager || !creator) throw Error("This instance cannot start threads");
  std::string text = pathOrScript.toString();
  bool isPath = !text.empty() && (text[0] == '/' || text[0] == '\\');
  std::string name = isPath ? text : "thread";
  std::string source = isPath ? scriptAt(text) : text;
  // Counted from here rather than from when the thread has set itself up, so that a teardown
  // that starts in between still waits for it. The count is atomic: the manager's lock is not
  // taken here, where the calling script's engine state is held, because the manager takes the
  // two the other way round when it sets an instance up.
  ++LuaManager::totalThreads;
  std::weak_ptr<LuaManager> weakManager = manager;
  try {
    return Thread::create([weakManager, creator, name, source] { run(weakManager, creator, name, source); });
  } catch (...) {
    --LuaManager::totalThreads;
    throw;
  }
}

void ScriptThread::run(const std::weak_ptr<LuaManager>& weakManager, const RecordPtr& creator,
                       const std::string& name, const std::string& source) {
  RecordPtr self;
  auto manager = weakManager.lock();
  try {
    FunctionPtr log = creator->get(IR::LOG_LUA).function();
    if (manager) self = manager->makeLuaInstance(nullptr, name, false, Value(), log);
    bool linked = false;
    if (self) {
      std::lock_guard guard(*LuaManager::lock);
      // A creator that ended while this thread was starting takes no new thread.
      auto threads = creator->get(IR::THREADS).array();
      if (threads && isRunning(creator) && !LuaManager::isLuaTerminating) {
        self->set(IR::THREAD_OWNER, creator);
        threads->push(self);
        linked = true;
      }
    }
    if (linked) manager->runLuaInstance(source, self, nullptr);
  } catch (const std::exception& e) {
    // The creator goes on: a thread's failure is reported here, never raised into it.
    trace(errorValue(e), PosInfos{kTraceClass, "Thread", __LINE__});
  }
  // The thread's instance ends with its script, releasing what the script opened.
  if (self && manager) {
    try {
      manager->terminateLuaInstance(self);
    } catch (const std::exception& e) {
      trace(errorValue(e), PosInfos{kTraceClass, "Thread", __LINE__});
    }
  }
  {
    std::lock_guard guard(*LuaManager::lock);
    if (self) {
      if (auto threads = creator->get(IR::THREADS).array()) threads->remove(self);
    }
  }
  self.reset();
  manager.reset();
  // Counted down last, once the lock is released: whoever waits for the count to reach zero
  // (the world's teardown, then the process's exit) may destroy the lock at once.
  --LuaManager::totalThreads;
}

}  // namespace brindle::api
