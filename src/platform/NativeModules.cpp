/*
 * Keeps a process-wide table of native functions, keyed by module, name and argument count, and
 * answers lookups from it. The first load registers the built-in modules; after that a lookup only
 * searches. Adding and searching take the same mutex, so they may come from different threads.
 */
#include "platform/NativeModules.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "core/Error.h"
#include "platform/lua/LuaEngine.h"
#include "platform/sqlite/Sqlite3Module.h"

namespace brindle {

namespace {

using Key = std::tuple<std::string, std::string, int>;

struct Registry {
  std::mutex mutex;
  std::map<Key, FunctionPtr, std::less<>> primitives;
  std::map<std::string, int, std::less<>> modules;
};

Registry& registry() {
  static Registry r;
  return r;
}

void addBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    lua::registerLuaLibModule();
    sqlite3::registerSqlite3Module();
  });
}

}  // namespace

void NativeModules::add(std::string_view module, std::string_view name, int argCount,
                        FunctionPtr fn) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A second add under the same key replaces the function; the same name with another argument
  // count is a separate entry.
  r.primitives[Key(std::string(module), std::string(name), argCount)] = std::move(fn);
  r.modules[std::string(module)]++;
}

FunctionPtr NativeModules::load(std::string_view module, std::string_view name, int argCount) {
  // Done before locking: the mutex is not recursive, so a registration that calls add while it is
  // held would deadlock.
  addBuiltins();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.modules.find(module) == r.modules.end()) {
    throw Error("Native module not found: " + std::string(module));
  }
  auto it = r.primitives.find(Key(std::string(module), std::string(name), argCount));
  if (it == r.primitives.end()) {
    throw Error("Primitive not found: " + std::string(module) + "@" + std::string(name) + "/" +
                std::to_string(argCount));
  }
  return it->second;
}

}  // namespace brindle
