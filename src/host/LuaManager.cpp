#include "host/LuaManager.h"

#include <chrono>
#include <thread>

#include "core/ArrayIndex.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "host/DefaultLuaVars.h"
#include "host/InstanceRecord.h"
#include "host/LuaInstancePool.h"
#include "host/LuaLib.h"
#include "host/WebClient.h"
#include "platform/display/events/EventDispatcher.h"
#include "platform/display/events/Events.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/window/Lib.h"
#include "stdlib/net/Socket.h"

namespace hlua {

using namespace brindle;

namespace {

using IR = InstanceRecord;

constexpr const char* kTraceClass = "hlua.LuaManager";

// The libraries of the system, then coroutine and utf8, which Lua programmers expect.
const char* const kLibraries[] = {"base",   "debug", "io",    "math",      "os",  "package",
                                  "string", "table", "bit32", "coroutine", "utf8"};

// The loader chunk every instance runs, made into a script value once.
const Value& loaderScript() {
  static const Value script(DefaultLuaVars::LOADER_SCRIPT);
  return script;
}

// Writes a line of an instance's log: to its log function, or to the trace output when it has
// none, so that no error of a script without a console goes unseen.
void logLine(const RecordPtr& record, const std::string& line, const PosInfos& pos) {
  if (auto log = record->get(IR::LOG_LUA).function()) {
    log->call(std::span<const Value>(std::array<Value, 1>{Value(line)}));
  } else {
    trace(line, pos);
  }
}

// The instance whose chunk this thread is executing: a Lua error that reaches the engine's
// handler then ended that chunk; any other is one that escaped a listener or callback.
thread_local const Record* chunkRunning = nullptr;

struct ChunkScope {
  explicit ChunkScope(const Record* r) : saved(chunkRunning) { chunkRunning = r; }
  ~ChunkScope() { chunkRunning = saved; }
  const Record* saved;
};

// The engine's handler of an instance's uncaught Lua errors. One that escaped a listener is
// reported as a host error escaping a listener is: the terminated line, then onError.
FunctionPtr engineErrorHandler(const RecordPtr& record) {
  std::weak_ptr<Record> weakRecord = record;
  return fn([weakRecord](const Value& message) {
    auto rec = weakRecord.lock();
    if (!rec) return;
    if (chunkRunning != rec.get()) {
      logLine(rec, LuaManager::TERMINATED_LINE, PosInfos{kTraceClass, "onUnhandledException", __LINE__});
    }
    if (auto onError = IR::callback(rec, IR::ON_ERROR)) {
      const Value args[] = {message};
      onError->call(args);
    }
  });
}

Value call2(const FunctionPtr& fn, const Value& a, const Value& b) {
  const Value args[] = {a, b};
  return fn->call(args);
}

}  // namespace

std::atomic<int> LuaManager::totalThreads{0};
const ArrayPtr LuaManager::luaSessions = Array::make();
const ArrayPtr LuaManager::luaWebSessions = Array::make();
const std::shared_ptr<Mutex> LuaManager::lock = std::make_shared<Mutex>();
std::atomic<bool> LuaManager::isLuaTerminating{false};
FunctionPtr LuaManager::defaultUnhandledException;
LockedArray LuaManager::luaInstanceUnhandledExceptions;

const ClassInfo& LuaManager::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaManager>("hlua.LuaManager")
      .constructor([](Args) -> ObjectPtr { return LuaManager::create(); })
      .field("logger", &LuaManager::logger)
      .field("currentStage", &LuaManager::currentStage)
      .field("fonts", &LuaManager::fonts)
      .method("makeLuaInstance", &LuaManager::makeLuaInstance)
      .method("runLuaInstance", &LuaManager::runLuaInstance)
      .method("prepareWebInstance", &LuaManager::prepareWebInstance)
      .method("adoptWebInstance", &LuaManager::adoptWebInstance)
      .method("createInstancePool", &LuaManager::createInstancePool)
      .method("execute", &LuaManager::execute)
      .method("webError", &LuaManager::webError)
      .method("isFontRegistered", &LuaManager::isFontRegistered)
      .method("getRegisteredFont", &LuaManager::getRegisteredFont)
      .method("clearLuaInstanceEvents", &LuaManager::clearLuaInstanceEvents)
      .method("terminateLuaInstance", &LuaManager::terminateLuaInstance)
      .method("initializeTerminate", &LuaManager::initializeTerminate)
      .method("dispose", &LuaManager::dispose)
      .staticProperty("totalThreads", [] { return LuaManager::totalThreads.load(); },
                      [](const Value& v) { LuaManager::totalThreads = static_cast<int>(v.toInt()); })
      .staticProperty("luaSessions", [] { return LuaManager::luaSessions; })
      .staticProperty("luaWebSessions", [] { return LuaManager::luaWebSessions; })
      .staticProperty("lock", [] { return LuaManager::lock; })
      .staticProperty("isLuaTerminating", [] { return LuaManager::isLuaTerminating.load(); },
                      [](const Value& v) { LuaManager::isLuaTerminating = v.toBool(); })
      .staticField("defaultUnhandledException", &LuaManager::defaultUnhandledException)
      .staticProperty("luaInstanceUnhandledExceptions",
                      [] { return LuaManager::luaInstanceUnhandledExceptions.snapshot(); })
      .staticMethod("sameThread", [](const Value& a, const Value& b) {
        return LuaManager::sameThread(a.as<Thread>(), b.as<Thread>());
      })
      .build();
  return info;
}

LuaManager::LuaManager()
    : logger(std::make_shared<MessageQueue>()), fonts(Array::make()) {
  defaultUnhandledException = display::Lib::stage()->onUnhandledException;
}

FunctionPtr LuaManager::fanOutHandler() {
  static const FunctionPtr handler = makeFunction([](Args a) -> Value {
    // A handler may end its instance and so change the list: call over a copy.
    std::vector<Value> handlers = luaInstanceUnhandledExceptions.items();
    for (const Value& h : handlers) {
      if (auto fn = h.function()) call2(fn, arg<Value>(a, 0), arg<Value>(a, 1));
    }
    return {};
  });
  return handler;
}

RecordPtr LuaManager::newRecord(const ArrayPtr& owner, const std::string& name, bool supportStage,
                                const Value& webClient, const FunctionPtr& logLua) {
  auto record = Record::make({
      {IR::NAME, name},
      {IR::OWNER, owner},
      {IR::SUPPORT_STAGE, supportStage},
      {IR::WEB_CLIENT, webClient},
      {IR::LOG_LUA, logLua},
      {IR::LUA, Value()},
      {IR::THREAD, Thread::current()},
      {IR::THREAD_OWNER, Value()},
      {IR::THREADS, Array::make()},
      {IR::SOCKETS, Array::make()},
      {IR::SOUNDS, Array::make()},
      {IR::TIMERS, Array::make()},
      {IR::DISPATCHERS, Array::make()},
      {IR::OPENED_CONNECTIONS, Array::make()},
  });
  installCallbacks(record);
  return record;
}

// Under `lock`.
void LuaManager::registerInstance(const RecordPtr& record) {
  luaInstanceUnhandledExceptions.push(record->get(IR::ON_UNHANDLED_EXCEPTION));
  // Written once, not per instance: instances made on other threads would otherwise write the
  // stage's handler while the main thread reads it.
  auto stage = display::Lib::stage();
  if (stage->onUnhandledException != fanOutHandler()) stage->onUnhandledException = fanOutHandler();
  display::EventDispatcher::onInstanceAddedList().push(record);
  if (auto owner = record->get(IR::OWNER).array()) owner->push(record);
}

RecordPtr LuaManager::makeLuaInstance(const ArrayPtr& owner, const std::string& name,
                                      bool supportStage, const Value& webClient,
                                      const FunctionPtr& logLua) {
  if (isLuaTerminating) return nullptr;
  std::lock_guard guard(*lock);
  auto record = newRecord(owner, name, supportStage, webClient, logLua);
  registerInstance(record);
  return record;
}

RecordPtr LuaManager::prepareWebInstance() {
  if (isLuaTerminating) return nullptr;
  auto record = newRecord(luaWebSessions, "", false, Value(), nullptr);
  setUpLua(record, nullptr);
  if (isLuaTerminating) {
    terminateLuaInstance(record);
    return nullptr;
  }
  execute(record, loaderScript(), "system");
  return record;
}

bool LuaManager::adoptWebInstance(const RecordPtr& instance, const std::string& name,
                                  const Value& webClient, const FunctionPtr& logLua) {
  if (!instance || isLuaTerminating) return false;
  std::lock_guard guard(*lock);
  if (isLuaTerminating) return false;
  instance->set(IR::NAME, name);
  instance->set(IR::WEB_CLIENT, webClient);
  instance->set(IR::LOG_LUA, logLua);
  instance->set(IR::THREAD, Thread::current());
  registerInstance(instance);
  return true;
}

Value LuaManager::createInstancePool(int size, int threads) {
  auto self = std::static_pointer_cast<LuaManager>(shared_from_this());
  return Value(std::static_pointer_cast<Object>(std::make_shared<LuaInstancePool>(self, size, threads)));
}

// The record's callbacks hold the record and the manager weakly: the record owns them, and
// the manager's fonts list the records.
void LuaManager::installCallbacks(const RecordPtr& record) {
  std::weak_ptr<Record> weakRecord = record;
  std::weak_ptr<LuaManager> weakManager = std::static_pointer_cast<LuaManager>(shared_from_this());

  record->set(IR::ON_ERROR, fn([weakRecord, weakManager](const Value& message) {
    auto rec = weakRecord.lock();
    if (!rec) return;
    std::string text = message.toString();
    if (auto manager = weakManager.lock()) {
      manager->clearLuaInstanceEvents(rec);
      logLine(rec, text, PosInfos{kTraceClass, "onError", __LINE__});
      // The traceback is for the script's author, in the log; the web client gets the message.
      manager->webError(rec, 500, "Lua exception", text.substr(0, text.find("\nstack traceback:")));
    } else {
      logLine(rec, text, PosInfos{kTraceClass, "onError", __LINE__});
    }
  }));

  record->set(IR::ON_UNHANDLED_EXCEPTION, fn([weakRecord](const Value& error, const Value&) {
    auto rec = weakRecord.lock();
    if (!rec || !sameThread(IR::thread(rec), Thread::current())) return;
    logLine(rec, TERMINATED_LINE, PosInfos{kTraceClass, "onUnhandledException", __LINE__});
    if (auto onError = rec->get(IR::ON_ERROR).function()) {
      const Value args[] = {Value(error.toString())};
      onError->call(args);
    }
  }));

  // Where each dispatcher's record sits in `dispatchers`, so that a listener added or removed
  // costs O(1) however many dispatchers the instance listens on.
  auto places = std::make_shared<ArrayIndex>(
      [](const Value& entry) -> const Object* {
        auto r = entry.record();
        return r ? r->get(IR::DISPATCHER).object().get() : nullptr;
      });

  record->set(IR::ON_EVENT_ADDED, fn([weakRecord, places](const Value& dispatcher, const Value& listener) {
    auto rec = weakRecord.lock();
    if (!rec || isLuaTerminating) return;
    if (!sameThread(IR::thread(rec), Thread::current())) return;
    auto dispatchers = rec->get(IR::DISPATCHERS).array();
    const Object* key = dispatcher.object().get();
    if (!dispatchers || !key) return;
    if (size_t at = places->find(*dispatchers, key); at != ArrayIndex::npos) {
      auto entry = dispatchers->at(at).record();
      entry->set(IR::COUNTER, entry->get(IR::COUNTER).toInt() + 1);
    } else {
      places->append(*dispatchers, key, Record::make({{IR::DISPATCHER, dispatcher}, {IR::COUNTER, 1}}));
    }
    setMember(listener, "marked", rec);
  }));

  record->set(IR::ON_EVENT_REMOVED, fn([weakRecord, places](const Value& dispatcher, const Value&) {
    auto rec = weakRecord.lock();
    if (!rec || isLuaTerminating) return;
    auto dispatchers = rec->get(IR::DISPATCHERS).array();
    const Object* key = dispatcher.object().get();
    if (!dispatchers || !key) return;
    size_t at = places->find(*dispatchers, key);
    if (at == ArrayIndex::npos) return;
    auto entry = dispatchers->at(at).record();
    int64_t counter = entry->get(IR::COUNTER).toInt() - 1;
    entry->set(IR::COUNTER, counter);
    if (counter <= 0) places->remove(*dispatchers, key);
  }));

  record->set(IR::ON_BEFORE_EVENT_DISPATCH, fn([weakManager](const Value& event, const Value&) -> Value {
    if (isLuaTerminating) return {};
    auto manager = weakManager.lock();
    auto dispatched = event.as<display::Event>();
    if (!manager || !dispatched) return event;
    Value stage(std::static_pointer_cast<Object>(display::Lib::stage()));
    auto container = manager->currentStage.as<display::DisplayObject>();
    // What a script must not hold: the stage, and what else is on it outside the script's
    // container (the console, the main object). It sees its container in their place.
    auto hidden = [&](const Value& v) {
      if (same(v, stage)) return true;
      auto object = v.as<display::DisplayObject>();
      if (!object || !container || !object->stage()) return false;
      for (auto p = object; p; p = p->parent()) {
        if (p == container) return false;
      }
      return true;
    };
    auto shown = [&](const Value& v) { return hidden(v) ? manager->currentStage : v; };
    // A script that listens on the stage sees its own container as target and current target.
    // An event that names another hidden object is not changed under the other listeners: the
    // script gets a copy that names the container there instead.
    std::shared_ptr<display::Event> seen = dispatched;
    auto mouse = std::dynamic_pointer_cast<display::MouseEvent>(dispatched);
    auto focus = std::dynamic_pointer_cast<display::FocusEvent>(dispatched);
    bool otherTarget = (hidden(dispatched->target) && !same(dispatched->target, stage)) ||
                       (hidden(dispatched->currentTarget) && !same(dispatched->currentTarget, stage));
    if ((mouse && hidden(mouse->relatedObject)) || (focus && hidden(focus->relatedObject)) || otherTarget) {
      seen = dispatched->clone();
      seen->target = dispatched->target;
      seen->currentTarget = dispatched->currentTarget;
      seen->eventPhase = dispatched->eventPhase;
      if (auto m = std::dynamic_pointer_cast<display::MouseEvent>(seen)) m->relatedObject = shown(m->relatedObject);
      if (auto f = std::dynamic_pointer_cast<display::FocusEvent>(seen)) f->relatedObject = shown(f->relatedObject);
    }
    if (hidden(seen->target)) seen->target = manager->currentStage;
    if (hidden(seen->currentTarget)) seen->currentTarget = manager->currentStage;
    return Value(std::static_pointer_cast<Object>(seen));
  }));
}

bool LuaManager::setUpLua(const RecordPtr& instance, const FunctionPtr& exitFunction) {
  // The engine state is entered (libraries, globals) outside the manager's lock: a script that
  // ends the run takes that lock from inside its state, so the two are always taken in that
  // order. The state is published under the lock, where an instance's end looks for it.
  auto lua = LuaLib::create(engineErrorHandler(instance));
  // The `Lib` tables are the instance's own and are built before the lock is taken: pool
  // threads preparing web instances and the worker registering one must not wait for them.
  auto self = std::static_pointer_cast<LuaManager>(shared_from_this());
  RecordPtr globals = DefaultLuaVars::getNME(self, instance, exitFunction);
  {
    std::lock_guard guard(*lock);
    // A script thread whose creator has ended meanwhile does not start: the creator's end has
    // already passed over it. One that ends later finds this state and stops it.
    if (!instance->get(IR::THREAD_OWNER).isNull()) {
      auto creatorLua = InstanceRecord::lua(instance->get(IR::THREAD_OWNER).record());
      if (!creatorLua || creatorLua->handle().isNull()) return false;
    }
    instance->set(IR::LUA, lua);
    // The loader chunk's reader of the project database; the chunk takes it out of the globals.
    globals->set(DefaultLuaVars::PROJECT_CONTENT_GLOBAL, DefaultLuaVars::projectContentFunction());
  }
  // The same list for every instance, only read by the engine.
  static const ArrayPtr libs = [] {
    auto names = Array::make();
    for (const char* name : kLibraries) names->push(name);
    return names;
  }();
  lua->loadLibs(libs);
  lua->setVars(globals);
  return true;
}

void LuaManager::runLuaInstance(const Value& source, const RecordPtr& instance,
                                const FunctionPtr& exitFunction) {
  if (isLuaTerminating || !instance) return;
  if (!setUpLua(instance, exitFunction)) return;
  if (!isLuaTerminating) execute(instance, loaderScript(), "system");
  if (!isLuaTerminating) execute(instance, source, instance->get(IR::NAME));
}

Value LuaManager::execute(const RecordPtr& instance, const Value& script, const Value& chunkName) {
  auto lua = IR::lua(instance);
  if (!lua) return {};
  ChunkScope scope(instance.get());
  return lua->execute(script, chunkName);
}

void LuaManager::webError(const RecordPtr& instance, int code, const std::string& title,
                          const std::string& message) {
  if (!instance) return;
  auto client = std::dynamic_pointer_cast<WebClient>(instance->get(IR::WEB_CLIENT).object());
  if (client) client->sendErrorResponse(code, title, message);
}

bool LuaManager::sameThread(const ThreadPtr& a, const ThreadPtr& b) { return a && b && a == b; }

RecordPtr LuaManager::getRegisteredFont(const Value& font) const {
  if (font.isNull()) return nullptr;
  Value name = getMember(font, "fontName");
  Value style = getMember(font, "fontStyle");
  for (const Value& f : *fonts) {
    auto entry = f.record();
    if (!entry || entry->get(IR::FONT).isNull()) continue;
    const Value& other = entry->get(IR::FONT);
    if (getMember(other, "fontName").toString() == name.toString() &&
        same(getMember(other, "fontStyle"), style))
      return entry;
  }
  return nullptr;
}

bool LuaManager::isFontRegistered(const Value& font) const { return getRegisteredFont(font) != nullptr; }

void LuaManager::clearLuaInstanceEvents(const RecordPtr& instance) {
  if (!instance) return;
  luaInstanceUnhandledExceptions.remove(instance->get(IR::ON_UNHANDLED_EXCEPTION));
  display::EventDispatcher::onInstanceAddedList().remove(instance);
  auto dispatchers = instance->get(IR::DISPATCHERS).array();
  while (dispatchers && !dispatchers->empty()) {
    auto entry = dispatchers->pop().record();
    if (!entry) continue;
    if (auto d = entry->get(IR::DISPATCHER).as<display::EventDispatcher>()) {
      d->removeAllEvents(true, instance);
    }
  }
}

void LuaManager::terminateLuaInstance(const RecordPtr& instance) {
  if (!instance) return;
  // Script threads end before their creator.
  if (auto threads = instance->get(IR::THREADS).array()) {
    std::vector<Value> children = threads->items();
    for (const Value& child : children) terminateLuaInstance(child.record());
  }
  std::lock_guard guard(*lock);
  if (auto owner = instance->get(IR::OWNER).array()) owner->remove(instance);
  instance->set(IR::LOG_LUA, Value());
  try {
    clearLuaInstanceEvents(instance);
    if (auto lua = instance->get(IR::LUA).as<LuaLib>()) lua->terminate();
    // Threads that linked themselves after the loop above are stopped too.
    if (auto threads = InstanceRecord::list(instance, IR::THREADS)) {
      for (const Value& child : *threads) {
        if (auto lua = InstanceRecord::lua(child.record())) lua->terminate();
      }
    }
  } catch (const std::exception& e) {
    BRINDLE_TRACE(kTraceClass, e.what());
  }
  // A script thread waiting in a host call leaves it: a wait for a message is woken by an empty
  // one, a socket wait (select, a blocking read or accept) gives up at its next slice. A thread
  // that ends its own instance is in no wait, and is not asked to stop: the request is never
  // taken back, and would fail every socket wait the thread makes afterwards.
  if (!instance->get(IR::THREAD_OWNER).isNull()) {
    if (auto thread = IR::thread(instance)) {
      if (thread != Thread::current()) thread->requestStop();
      thread->sendMessage(Value());
    }
  }
  if (auto sounds = instance->get(IR::SOUNDS).array()) {
    for (const Value& sound : *sounds) {
      try {
        callMember(sound, "close", {});
      } catch (const std::exception& e) {
        BRINDLE_TRACE(kTraceClass, "Close sound error: " + errorValue(e).toString());
      }
    }
    instance->set(IR::SOUNDS, Value());
  }
  if (auto timers = instance->get(IR::TIMERS).array()) {
    while (!timers->empty()) {
      try {
        Value timer = timers->pop();
        callMember(timer, "stop", {});
        setMember(timer, "__onTimerStart", Value());
        setMember(timer, "__onTimerStop", Value());
      } catch (const std::exception& e) {
        BRINDLE_TRACE(kTraceClass, e.what());
      }
    }
    instance->set(IR::TIMERS, Value());
  }
  if (auto sockets = instance->get(IR::SOCKETS).array()) {
    std::vector<Value> open;
    {
      std::lock_guard books(IR::socketsLock());
      open = sockets->items();
    }
    if (!open.empty()) {
      try {
        for (const Value& socket : open) {
          const Value both[] = {true, true};
          callMember(socket, "shutdown", both);
        }
        // The shutdown wakes the threads that wait on these sockets; they are given up to half
        // a second to leave their calls before the descriptors close under them.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        for (const Value& socket : open) {
          if (auto s = socket.as<brindle::net::Socket>()) s->waitUnused(deadline);
        }
        for (;;) {
          Value socket;
          {
            std::lock_guard books(IR::socketsLock());
            if (sockets->empty()) break;
            socket = sockets->pop();
          }
          callMember(socket, "close", {});
          setMember(socket, "__onConnectSocket", Value());
          setMember(socket, "__onCloseSocket", Value());
        }
      } catch (const std::exception& e) {
        BRINDLE_TRACE(kTraceClass, e.what());
      }
    }
    std::lock_guard books(IR::socketsLock());
    instance->set(IR::SOCKETS, Value());
  }
  if (auto connections = instance->get(IR::OPENED_CONNECTIONS).array()) {
    while (!connections->empty()) {
      try {
        callMember(connections->pop(), "close", {});
      } catch (const std::exception& e) {
        BRINDLE_TRACE(kTraceClass, "Can't close sqlite DB: " + errorValue(e).toString());
      }
    }
  }
  for (const Value& f : *fonts) {
    auto entry = f.record();
    if (!entry) continue;
    auto sessions = entry->get(IR::LUA_SESSIONS).array();
    if (!sessions) continue;
    // Only the instance that was the font's last user releases it.
    if (sessions->remove(instance) && sessions->empty()) {
      const Value& font = entry->get(IR::FONT);
      try {
        if (auto object = font.object()) {
          const Value args[] = {font};
          object->classInfo().callStatic("unregisterFontData", args);
        }
      } catch (const std::exception& e) {
        BRINDLE_TRACE(kTraceClass, e.what());
      }
    }
  }
}

LuaManager::ReleaseSteps& LuaManager::releaseSteps() {
  static ReleaseSteps steps;
  return steps;
}

namespace {

void runStep(const std::function<void()>& step) {
  if (!step) return;
  try {
    step();
  } catch (const std::exception& e) {
    BRINDLE_TRACE(kTraceClass, e.what());
  }
}

// Ends the records of a registry; a record that does not leave it is taken out by hand, so that
// the loop always ends. The registry is read under the manager's lock: the web server's pool
// threads end their own instances, and take them out of it, at the same time.
void terminateAll(LuaManager& manager, const ArrayPtr& sessions) {
  for (;;) {
    Value first;
    {
      std::lock_guard guard(*LuaManager::lock);
      if (sessions->empty()) return;
      first = sessions->at(0);
    }
    manager.terminateLuaInstance(first.record());
    std::lock_guard guard(*LuaManager::lock);
    if (!sessions->empty() && same(sessions->at(0), first)) sessions->shift();
  }
}

}  // namespace

void LuaManager::initializeTerminate() {
  luaInstanceUnhandledExceptions.clear();
  terminateAll(*this, luaWebSessions);
  terminateAll(*this, luaSessions);
  const ReleaseSteps& steps = releaseSteps();
  runStep(steps.stopAllWebServers);
  runStep(steps.closeUrlLoaders);
  runStep(steps.stopAllSounds);
  runStep(steps.releaseCameras);
  runStep(steps.disposeViews3D);
  runStep(steps.releaseStageVideos);
  const ArrayPtr& layers = display::Lib::stage()->stage3Ds;
  for (const Value& slot : *layers) {
    auto stage3D = slot.as<display::Stage3D>();
    if (!stage3D || !stage3D->context3D) continue;
    stage3D->context3D->disable(0x84F9);
    stage3D->context3D->disable(0x0B71);  // depth test
    stage3D->context3D->setCulling(3);    // none
    stage3D->context3D->dispose();
    stage3D->context3D = nullptr;
  }
  // The layers that the scripts' views added go with the views: the next run finds the stage's
  // own layers only, as a fresh stage has them.
  while (layers->size() > display::Stage::OWN_STAGE3DS) layers->pop();
  runStep(steps.clearHttpProxy);
  runStep(steps.clearWebViewCallbacks);
  if (!currentStage.isNull()) {
    Value graphics = getMember(currentStage, "graphics");
    if (!graphics.isNull()) callMember(graphics, "clear", {});
    if (auto container = currentStage.as<display::DisplayObjectContainer>()) {
      container->removeChildren();
    }
    currentStage = Value();
  }
}

void LuaManager::dispose(const FunctionPtr& onDisposed) {
  if (isLuaTerminating) return;
  isLuaTerminating = true;
  try {
    initializeTerminate();
  } catch (const std::exception& e) {
    BRINDLE_TRACE(kTraceClass, e.what());
  }
  auto done = std::make_shared<bool>(false);
  // The frame handler finds itself through this cell to remove itself; the stage's listener
  // list is what keeps it.
  auto cell = std::make_shared<std::weak_ptr<Function>>();
  FunctionPtr handler = makeFunction([done, cell, onDisposed](Args) -> Value {
    if (*done) {
      if (FunctionPtr self = cell->lock()) display::Lib::stage()->removeEventListener("enterFrame", self);
      isLuaTerminating = false;
      totalThreads = 0;
      display::Lib::stage()->onUnhandledException = defaultUnhandledException;
      if (onDisposed) onDisposed->call({});
    } else if (totalThreads <= 0) {
      *done = true;  // every script thread has left
    }
    return {};
  });
  *cell = handler;
  display::Lib::stage()->addEventListener("enterFrame", handler);
}

}  // namespace hlua
