#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "core/Array.h"
#include "core/Function.h"
#include "core/Record.h"
#include "core/Thread.h"

namespace hlua {

class LuaLib;

// The names of the instance record's fields, written once. The record is a plain record so that
// modules and scripts reach it by name; code reaches it through these names (a misspelt name
// does not compile, where a misspelt string would read null) and the typed readers below.
struct InstanceRecord {
  static constexpr const char* NAME = "name";
  static constexpr const char* OWNER = "owner";
  static constexpr const char* SUPPORT_STAGE = "supportStage";
  static constexpr const char* WEB_CLIENT = "webClient";
  static constexpr const char* LOG_LUA = "logLua";
  static constexpr const char* LUA = "lua";
  static constexpr const char* THREAD = "thread";
  static constexpr const char* THREAD_OWNER = "threadOwner";
  static constexpr const char* THREADS = "threads";
  static constexpr const char* SOCKETS = "sockets";
  static constexpr const char* SOUNDS = "sounds";
  static constexpr const char* TIMERS = "timers";
  static constexpr const char* DISPATCHERS = "dispatchers";
  static constexpr const char* OPENED_CONNECTIONS = "openedConnections";
  static constexpr const char* ON_ERROR = "onError";
  static constexpr const char* ON_UNHANDLED_EXCEPTION = "onUnhandledException";
  static constexpr const char* ON_EVENT_ADDED = "onEventAdded";
  static constexpr const char* ON_EVENT_REMOVED = "onEventRemoved";
  static constexpr const char* ON_BEFORE_EVENT_DISPATCH = "onBeforeEventDispatch";

  // Every field, in the order the record is built.
  // clang-format off
  static constexpr std::array<const char*, 19> FIELDS = {
      NAME, OWNER, SUPPORT_STAGE, WEB_CLIENT, LOG_LUA, LUA, THREAD, THREAD_OWNER, THREADS,
      SOCKETS, SOUNDS, TIMERS, DISPATCHERS, OPENED_CONNECTIONS, ON_ERROR, ON_UNHANDLED_EXCEPTION,
      ON_EVENT_ADDED, ON_EVENT_REMOVED, ON_BEFORE_EVENT_DISPATCH};
  // clang-format on

  // The records the instance record lists: dispatcher records in `dispatchers`, and the font
  // records of the manager's `fonts` that list instance records.
  static constexpr const char* DISPATCHER = "dispatcher";
  static constexpr const char* COUNTER = "counter";
  static constexpr const char* FONT = "font";
  static constexpr const char* LUA_SESSIONS = "luaSessions";

  // The array in `field` (`threads`, `sockets`, `sounds`, `timers`, `dispatchers`,
  // `openedConnections`), or null when the record is null or the array has been released.
  static brindle::ArrayPtr list(const brindle::RecordPtr& record, const char* field) {
    return record ? record->get(field).array() : nullptr;
  }
  // Guards `sockets`, the array and the field. The sockets' hooks change it from inside an
  // engine state, on whatever thread the socket opens or closes; the instance's end changes it
  // under the manager's lock. A lock of its own, taken last and around nothing else, keeps the
  // hooks from ordering an engine state's lock before the manager's.
  static std::recursive_mutex& socketsLock() {
    static std::recursive_mutex m;
    return m;
  }
  // The function in `field` (`logLua`, `onError` and the other callbacks), or null.
  static brindle::FunctionPtr callback(const brindle::RecordPtr& record, const char* field) {
    return record ? record->get(field).function() : nullptr;
  }
  // The instance's home thread, or null.
  static brindle::ThreadPtr thread(const brindle::RecordPtr& record) {
    return record ? record->get(THREAD).as<brindle::Thread>() : nullptr;
  }
  // The instance's engine binding, or null before it runs.
  static std::shared_ptr<LuaLib> lua(const brindle::RecordPtr& record);
};

}  // namespace hlua
