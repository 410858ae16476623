#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/Array.h"
#include "core/Function.h"
#include "core/LockedArray.h"
#include "core/MessageQueue.h"
#include "core/Mutex.h"
#include "core/Object.h"
#include "core/Record.h"
#include "core/Thread.h"

namespace hlua {

using brindle::ArrayPtr;
using brindle::FunctionPtr;
using brindle::RecordPtr;
using brindle::ThreadPtr;
using brindle::Value;

// Creates, runs and ends Lua instances. An instance is an engine state plus its instance
// record, which lists everything the instance owns and carries the callbacks through which
// the engine, the display framework and the modules report back.
class LuaManager : public brindle::Object {
  BRINDLE_OBJECT
 public:
  static constexpr const char* TERMINATED_LINE = "========= Unhandled Exception - Terminated =========";

  static std::shared_ptr<LuaManager> create() { return std::make_shared<LuaManager>(); }
  LuaManager();

  // Log lines from any thread, drained on the main thread by the console.
  std::shared_ptr<brindle::MessageQueue> logger;
  // The container that stands for the stage for the scripts.
  Value currentStage;
  // Fonts registered by scripts: records { font, luaSessions }.
  ArrayPtr fonts;

  static std::atomic<int> totalThreads;
  static const ArrayPtr luaSessions;
  static const ArrayPtr luaWebSessions;
  static const std::shared_ptr<brindle::Mutex> lock;
  static std::atomic<bool> isLuaTerminating;
  static FunctionPtr defaultUnhandledException;
  static brindle::LockedArray luaInstanceUnhandledExceptions;

  // The new instance record, or null while the script world is being torn down.
  RecordPtr makeLuaInstance(const ArrayPtr& owner, const std::string& name, bool supportStage,
                            const Value& webClient, const FunctionPtr& logLua);
  void runLuaInstance(const Value& source, const RecordPtr& instance,
                      const FunctionPtr& exitFunction);
  // A web instance made ahead of its request: its record (owner `luaWebSessions`, no name, no
  // client yet), its engine state, its globals and the loader chunk, all made on the calling
  // thread. It is registered nowhere until `adoptWebInstance`, so no lock is taken and no
  // teardown can reach it half made; whoever holds it ends it with `terminateLuaInstance`.
  // Null while the script world is being torn down.
  RecordPtr prepareWebInstance();
  // Hands a prepared instance to its request on the calling thread (its home thread from now
  // on) and registers it as `makeLuaInstance` registers a new one. False, and nothing changed,
  // while the script world is being torn down.
  bool adoptWebInstance(const RecordPtr& instance, const std::string& name, const Value& webClient,
                        const FunctionPtr& logLua);
  // A pool of prepared web instances for one server (`hlua.LuaInstancePool`).
  Value createInstancePool(int size, int threads);
  // Runs a chunk in a running instance; its result, or null. A Lua error that ends the chunk is
  // reported as the chunk's (its message to onError); one that escapes a listener or callback
  // later is reported after the terminated line, as every error escaping a listener is.
  Value execute(const RecordPtr& instance, const Value& script, const Value& chunkName);
  void webError(const RecordPtr& instance, int code, const std::string& title,
                const std::string& message);
  static bool sameThread(const ThreadPtr& a, const ThreadPtr& b);
  bool isFontRegistered(const Value& font) const;
  RecordPtr getRegisteredFont(const Value& font) const;

  // Removes every listener of the instance and unhooks it from error fan-out and listener
  // observation.
  void clearLuaInstanceEvents(const RecordPtr& instance);
  // Ends one instance with everything it owns; its script threads end first.
  void terminateLuaInstance(const RecordPtr& instance);
  // Ends every instance and resets the process-wide activity that scripts may have started.
  void initializeTerminate();
  // Tears the script world down; `onDisposed` runs once it is complete: at the earliest on the
  // second frame, and only after every script thread has left. Ignored during a teardown.
  void dispose(const FunctionPtr& onDisposed);

  // Process-wide activity of the subsystems above the host, which they register here for the
  // teardown to stop, in this order.
  struct ReleaseSteps {
    std::function<void()> stopAllWebServers;
    std::function<void()> closeUrlLoaders;
    std::function<void()> stopAllSounds;
    std::function<void()> releaseCameras;
    std::function<void()> disposeViews3D;
    std::function<void()> releaseStageVideos;
    std::function<void()> clearHttpProxy;
    std::function<void()> clearWebViewCallbacks;
  };
  static ReleaseSteps& releaseSteps();

  // The function installed as the stage's unhandled-error hook: it hands (error, call stack) to
  // every live instance's handler.
  static FunctionPtr fanOutHandler();

 private:
  void installCallbacks(const RecordPtr& record);
  RecordPtr newRecord(const ArrayPtr& owner, const std::string& name, bool supportStage,
                      const Value& webClient, const FunctionPtr& logLua);
  void registerInstance(const RecordPtr& record);
  // Makes the engine state of the record and installs its globals; false (and nothing made)
  // for a script thread whose creator has ended.
  bool setUpLua(const RecordPtr& instance, const FunctionPtr& exitFunction);
};

using LuaManagerPtr = std::shared_ptr<LuaManager>;

}  // namespace hlua
