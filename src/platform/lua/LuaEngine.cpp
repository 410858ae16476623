#include "platform/lua/LuaEngine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "core/Bytes.h"
#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/LazyRecord.h"
#include "core/Record.h"
#include "core/Trace.h"
#include "core/ValueSource.h"
#include "platform/NativeModules.h"
#include "platform/lua/Bit32.h"

// Lua 5.4 behind the primitives of the module "luaLib".
//
// Two rules hold everywhere in this file. A C++ exception never unwinds through Lua's C
// frames: every C function handed to Lua runs its C++ work inside try/catch, leaves every C++
// scope, and only then raises the Lua error. And a Lua error never longjmps over C++ frames
// with destructors: C++ calls into Lua only through lua_pcall.
namespace brindle::lua {

namespace {

constexpr const char* kTraceClass = "luaLib";
constexpr int kMaxDepth = 200;  // nesting of tables and records crossing the boundary
constexpr uint32_t kBoxMagic = 0x4C425858;

class State;

// What a userdata of ours holds. Checked by its magic word, so that a foreign userdata handed
// to one of our metamethods (through the debug library, say) is refused, not trusted.
struct Box {
  enum class Type : uint8_t { Object, Class, Function, Enum };
  uint32_t magic = kBoxMagic;
  Type type;
  ObjectPtr object;
  // Byte buffers go back to the host as bytes, whatever class they are of.
  bool isBytes = false;
  const ClassInfo* cls = nullptr;
  FunctionPtr function;
  EnumPtr enumValue;
};

// One engine state: a Lua world, the lock that keeps it to one thread at a time, and the
// bookkeeping of what crossed the boundary.
class State final : public Object {
  BRINDLE_OBJECT
 public:
  State(FunctionPtr quarn, FunctionPtr onError);
  ~State() override;

  lua_State* L = nullptr;
  std::recursive_mutex mutex;
  std::atomic<bool> blocked{false};
  int depth = 0;  // entries into the state on the thread that holds `mutex`
  FunctionPtr quarn;
  FunctionPtr onError;
  int cacheRef = LUA_NOREF;   // weak-valued table: host pointer -> Lua value
  int metasRef = LUA_NOREF;   // class pointer -> metatable
  int fnMetaRef = LUA_NOREF;  // metatable of function boxes
  int lazyMetaRef = LUA_NOREF;    // metatable of tables that fill themselves on first use
  int lazySourceRef = LUA_NOREF;  // weak-keyed: such a table -> the lazy record behind it
  int lazyFilledRef = LUA_NOREF;  // weak-keyed: such a table -> the keys filled one by one

  // Lua functions that crossed to the host, by the address of the Lua closure: while the host
  // function lives its reference keeps the closure alive, so the address names one function.
  std::unordered_map<const void*, std::weak_ptr<Function>> functions;
  size_t functionsPruneAt = 64;

  // References released by host threads; freed on the next entry into the state.
  std::mutex unrefMutex;
  std::vector<int> pendingUnrefs;

  void drainUnrefs();
};

// A reference to a Lua function, handed to the host's callback factory.
class Ref final : public Object {
  BRINDLE_OBJECT
 public:
  Ref(std::weak_ptr<State> state, int ref, const void* target)
      : state(std::move(state)), ref(ref), target(target) {}
  ~Ref() override {
    if (auto s = state.lock()) {
      std::lock_guard lock(s->unrefMutex);
      s->pendingUnrefs.push_back(ref);
    }
  }
  std::weak_ptr<State> state;
  int ref;
  const void* target;
};

const ClassInfo& State::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<State>("luaLib.State").build();
  return info;
}

const ClassInfo& Ref::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Ref>("luaLib.Ref").build();
  return info;
}

State* stateOf(lua_State* L) { return *static_cast<State**>(lua_getextraspace(L)); }

FunctionPtr& globalHook() {
  static FunctionPtr hook;
  return hook;
}
std::mutex& globalHookMutex() {
  static std::mutex m;
  return m;
}

// Raised into the running code of a blocked state at the next instruction.
void stopHook(lua_State* L, lua_Debug*) { luaL_error(L, "Lua instance terminated"); }

void installStopHook(lua_State* L) {
  lua_sethook(L, stopHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, 1);
}

// Holds a state for one entry: the lock, a strong reference (so that the state is closed only
// after the last thread has left it) and the entry depth.
class Entry {
 public:
  explicit Entry(State& s)
      : state_(std::static_pointer_cast<State>(s.shared_from_this())), lock_(s.mutex) {
    ++s.depth;
    s.drainUnrefs();
  }
  ~Entry() {
    state_->drainUnrefs();
    --state_->depth;
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  bool runnable() const { return state_->L && !state_->blocked; }

 private:
  std::shared_ptr<State> state_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// Restores the stack top when a C++ scope ends, normally or by an exception.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(L_, top_); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* L_;
  int top_;
};

// ---------------------------------------------------------------------------------------
// Values crossing the boundary

void push(State& s, const Value& v, int depth = 0);
Value toValue(State& s, int idx, int depth = 0);

int hostCall(lua_State* L);
int methodCall(lua_State* L);
int staticCall(lua_State* L);
int objectIndex(lua_State* L);
int objectNewIndex(lua_State* L);
int classIndex(lua_State* L);
int classNewIndex(lua_State* L);
int boxGc(lua_State* L);
int boxToString(lua_State* L);
void pushLazy(State& s, const ObjectPtr& lazy);
int lazyIndex(lua_State* L);
int lazyNewIndex(lua_State* L);
int lazyPairs(lua_State* L);
int lazyLen(lua_State* L);

void checkStack(lua_State* L, int n) {
  if (!lua_checkstack(L, n)) throw Error("Lua stack overflow");
}

// Pushes the cached Lua value of a host pointer; false (and nothing pushed) when none.
bool pushCached(State& s, const void* key) {
  lua_State* L = s.L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.cacheRef);
  if (lua_rawgetp(L, -1, key) != LUA_TNIL) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 2);
  return false;
}

// Caches the value on top of the stack under `key`; leaves the value on top.
void cacheTop(State& s, const void* key) {
  lua_State* L = s.L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.cacheRef);
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, key);
  lua_pop(L, 1);
}

Box* newBox(lua_State* L, Box::Type type) {
  void* mem = lua_newuserdatauv(L, sizeof(Box), 1);
  Box* box = new (mem) Box();
  box->type = type;
  return box;
}

// The metatable of the objects (statics = false) or of the class value (statics = true) of
// one host class, made on first use.
void pushMeta(State& s, const ClassInfo& ci, bool statics) {
  lua_State* L = s.L;
  const void* key = statics ? static_cast<const void*>(reinterpret_cast<const char*>(&ci) + 1)
                            : static_cast<const void*>(&ci);
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.metasRef);
  if (lua_rawgetp(L, -1, key) == LUA_TNIL) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 6);
    lua_createtable(L, 0, 16);  // member cache shared by __index and __newindex
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, statics ? classIndex : objectIndex, 1);
    lua_setfield(L, -3, "__index");
    lua_pushcclosure(L, statics ? classNewIndex : objectNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, boxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, boxToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, ci.name().c_str());
    lua_setfield(L, -2, "__name");
    lua_pushstring(L, ci.name().c_str());
    lua_setfield(L, -2, "__metatable");  // getmetatable shows the name, not the table
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, key);
  }
  lua_remove(L, -2);
}

// Builds Lua tables from a value source's events, straight from what the source reads.
class TableSink final : public ValueSink {
 public:
  explicit TableSink(State& s) : L(s.L) {}
  void null() override { lua_pushnil(L), place(); }
  void boolean(bool b) override { lua_pushboolean(L, b), place(); }
  void integer(int64_t i) override { lua_pushinteger(L, i), place(); }
  void number(double d) override { lua_pushnumber(L, d), place(); }
  void string(std::string_view str) override { lua_pushlstring(L, str.data(), str.size()), place(); }
  void startArray() override { open(0); }
  void startRecord() override { open(-1); }
  void key(std::string_view name) override { lua_pushlstring(L, name.data(), name.size()); }
  void endArray() override { close(); }
  void endRecord() override { close(); }

 private:
  void open(lua_Integer kind) {
    if (open_.size() >= kMaxDepth) throw Error("Value nesting too deep to cross to Lua");
    checkStack(L, 4);
    lua_createtable(L, 0, 0);
    open_.push_back(kind);
  }
  void close() {
    open_.pop_back();
    place();
  }
  // Stores the value on top into the innermost open table: the next index of an array, or the
  // key below it in a record (a nil value leaves the key out, as Lua has it).
  void place() {
    if (open_.empty()) return;
    lua_Integer& n = open_.back();
    if (n >= 0) {
      lua_rawseti(L, -2, ++n);
    } else {
      lua_rawset(L, -3);
    }
  }
  lua_State* L;
  std::vector<lua_Integer> open_;  // per open table: items so far (arrays) or -1 (records)
};

void pushObject(State& s, const ObjectPtr& o) {
  if (ObjectPtr standIn; o->standInForScripts(standIn)) {
    // One step only: a stand-in that stands in for something else again gives nothing.
    ObjectPtr none;
    if (!standIn || standIn->standInForScripts(none)) return lua_pushnil(s.L);
    return pushObject(s, standIn);
  }
  if (auto lazy = std::dynamic_pointer_cast<LazyRecord>(o)) return pushLazy(s, o);
  if (auto* source = dynamic_cast<const ValueSource*>(o.get())) {
    TableSink sink(s);
    source->emit(sink);
    return;
  }
  if (pushCached(s, o.get())) return;
  lua_State* L = s.L;
  Box* box = newBox(L, Box::Type::Object);
  box->object = o;
  box->isBytes = dynamic_cast<Bytes*>(o.get()) != nullptr;
  pushMeta(s, o->classInfo(), false);
  lua_setmetatable(L, -2);
  cacheTop(s, o.get());
}

void pushClass(State& s, const ClassInfo* ci) {
  if (pushCached(s, ci)) return;
  lua_State* L = s.L;
  Box* box = newBox(L, Box::Type::Class);
  box->cls = ci;
  pushMeta(s, *ci, true);
  lua_setmetatable(L, -2);
  cacheTop(s, ci);
}

void pushFunctionMeta(State& s) {
  lua_State* L = s.L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.fnMetaRef);
}

// An empty table that fills itself from the lazy record on first use.
void pushLazy(State& s, const ObjectPtr& lazy) {
  lua_State* L = s.L;
  lua_createtable(L, 0, 0);
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.lazySourceRef);
  lua_pushvalue(L, -2);
  Box* box = newBox(L, Box::Type::Object);
  box->object = lazy;
  pushFunctionMeta(s);
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.lazyMetaRef);
  lua_setmetatable(L, -2);
}

void pushFunction(State& s, const FunctionPtr& f) {
  lua_State* L = s.L;
  // A host function made from one of this state's own Lua functions goes back as that function.
  Value origin = f->origin();
  if (auto ref = origin.as<Ref>()) {
    if (ref->state.lock().get() == &s) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref->ref);
      return;
    }
  }
  if (pushCached(s, f.get())) return;
  Box* box = newBox(L, Box::Type::Function);
  box->function = f;
  pushFunctionMeta(s);
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, hostCall, 1);
  cacheTop(s, f.get());
}

void pushEnum(State& s, const EnumPtr& e) {
  lua_State* L = s.L;
  if (pushCached(s, e.get())) return;
  Box* box = newBox(L, Box::Type::Enum);
  box->enumValue = e;
  pushFunctionMeta(s);  // no members: released and printed like a function box
  lua_setmetatable(L, -2);
  cacheTop(s, e.get());
}

// Callers leave room for one value; containers make room for their own contents.
void push(State& s, const Value& v, int depth) {
  lua_State* L = s.L;
  switch (v.kind()) {
    case Kind::Null: lua_pushnil(L); return;
    case Kind::Bool: lua_pushboolean(L, v.boolValue()); return;
    case Kind::Int: lua_pushinteger(L, v.intValue()); return;
    case Kind::Float: lua_pushnumber(L, v.floatValue()); return;
    case Kind::String: {
      const std::string& str = v.str();
      lua_pushlstring(L, str.data(), str.size());
      return;
    }
    case Kind::Record: {
      if (depth >= kMaxDepth) throw Error("Record nesting too deep to cross to Lua");
      checkStack(L, 6);
      const Record& r = *v.record();
      lua_createtable(L, 0, static_cast<int>(r.size()));
      for (const auto& [name, value] : r) {
        lua_pushlstring(L, name.data(), name.size());
        push(s, value, depth + 1);
        lua_rawset(L, -3);
      }
      return;
    }
    case Kind::Array: {
      if (depth >= kMaxDepth) throw Error("Array nesting too deep to cross to Lua");
      checkStack(L, 6);
      const Array& a = *v.array();
      lua_createtable(L, static_cast<int>(a.size()), 0);
      lua_Integer i = 1;
      for (const Value& item : a) {
        push(s, item, depth + 1);
        lua_rawseti(L, -2, i++);
      }
      return;
    }
    case Kind::Bytes:
    case Kind::Object: pushObject(s, v.object()); return;
    case Kind::Function: pushFunction(s, v.function()); return;
    case Kind::Class: pushClass(s, v.classInfo()); return;
    case Kind::Enum: pushEnum(s, v.enumValue()); return;
  }
}

Box* toBox(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) != sizeof(Box)) return nullptr;
  auto* box = static_cast<Box*>(lua_touserdata(L, idx));
  return box->magic == kBoxMagic ? box : nullptr;
}

Value functionToValue(State& s, int idx) {
  lua_State* L = s.L;
  lua_CFunction cf = lua_tocfunction(L, idx);
  if (cf == hostCall || cf == methodCall || cf == staticCall) {
    lua_getupvalue(L, idx, 1);
    void* up = lua_touserdata(L, -1);
    lua_pop(L, 1);
    if (cf == hostCall) {
      Box* box = static_cast<Box*>(up);
      return box->function;
    }
    const Member* m = static_cast<const Member*>(up);
    if (cf == staticCall) return bindStatic(*m);
    lua_getupvalue(L, idx, 2);
    Box* self = toBox(L, -1);
    lua_pop(L, 1);
    if (self && self->object) return bindMethod(self->object, *m);
  }
  const void* target = lua_topointer(L, idx);
  auto it = s.functions.find(target);
  if (it != s.functions.end()) {
    if (auto alive = it->second.lock()) return alive;
  }
  if (!s.quarn) return {};
  lua_pushvalue(L, idx);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  auto refObject = std::make_shared<Ref>(std::static_pointer_cast<State>(s.shared_from_this()),
                                         ref, target);
  Value made = s.quarn->call(std::span<const Value>(std::array<Value, 1>{Value(refObject)}));
  if (auto f = made.function()) {
    if (s.functions.size() >= s.functionsPruneAt) {
      std::erase_if(s.functions, [](const auto& e) { return e.second.expired(); });
      s.functionsPruneAt = std::max<size_t>(64, s.functions.size() * 2);
    }
    s.functions[target] = f;
  }
  return made;
}

Value tableToValue(State& s, int idx, int depth) {
  lua_State* L = s.L;
  if (depth >= kMaxDepth) throw Error("Table nesting too deep to cross to the host");
  checkStack(L, 6);
  lua_Unsigned n = lua_rawlen(L, idx);
  lua_Unsigned count = 0;
  bool sequence = true;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    ++count;
    if (sequence) {
      int isInt = 0;
      lua_Integer k = lua_tointegerx(L, -2, &isInt);
      if (!isInt || lua_type(L, -2) != LUA_TNUMBER || k < 1 || static_cast<lua_Unsigned>(k) > n)
        sequence = false;
    }
    lua_pop(L, 1);
  }
  if (sequence && count == n) {
    auto a = std::make_shared<Array>();
    a->items().reserve(n);
    for (lua_Unsigned i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<lua_Integer>(i));
      a->push(toValue(s, -1, depth + 1));
      lua_pop(L, 1);
    }
    return a;
  }
  auto r = std::make_shared<Record>();
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    int kt = lua_type(L, -2);
    if (kt == LUA_TSTRING || kt == LUA_TNUMBER) {
      // Convert a copy of the key: converting the key itself would confuse lua_next.
      lua_pushvalue(L, -2);
      size_t len;
      const char* key = lua_tolstring(L, -1, &len);
      std::string name(key, len);
      lua_pop(L, 1);
      r->set(name, toValue(s, -1, depth + 1));
    }
    lua_pop(L, 1);
  }
  return r;
}

Value toValue(State& s, int idx, int depth) {
  lua_State* L = s.L;
  if (idx < 0) idx = lua_absindex(L, idx);
  switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN: return static_cast<bool>(lua_toboolean(L, idx));
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) return static_cast<int64_t>(lua_tointeger(L, idx));
      return static_cast<double>(lua_tonumber(L, idx));
    case LUA_TSTRING: {
      size_t len;
      const char* str = lua_tolstring(L, idx, &len);
      return Value(std::string_view(str, len));
    }
    case LUA_TUSERDATA: {
      Box* box = toBox(L, idx);
      if (!box) return {};
      switch (box->type) {
        case Box::Type::Object:
          if (box->isBytes) return std::static_pointer_cast<Bytes>(box->object);
          return box->object;
        case Box::Type::Class: return box->cls;
        case Box::Type::Function: return box->function;
        case Box::Type::Enum: return box->enumValue;
      }
      return {};
    }
    case LUA_TFUNCTION: return functionToValue(s, idx);
    case LUA_TTABLE: return tableToValue(s, idx, depth);
    default: return {};  // nil, light userdata, threads
  }
}

// ---------------------------------------------------------------------------------------
// C functions handed to Lua

// Runs `body` (which returns the number of results it pushed) and turns a C++ exception into
// a Lua error raised after every C++ scope has been left.
template <class F>
int guarded(lua_State* L, F&& body) {
  bool failed = false;
  try {
    return body();
  } catch (const Error& e) {
    failed = true;
    try {
      push(*stateOf(L), e.value());
    } catch (...) {
      lua_pushstring(L, e.what());
    }
  } catch (const std::exception& e) {
    failed = true;
    lua_pushstring(L, e.what());
  } catch (...) {
    failed = true;
    lua_pushliteral(L, "Unknown host error");
  }
  if (failed) return lua_error(L);
  return 0;
}

// Converts the Lua arguments from `first` on and calls `f` with them.
template <class F>
Value callWithArgs(State& s, int first, F&& f) {
  lua_State* L = s.L;
  int n = lua_gettop(L) - first + 1;
  if (n < 0) n = 0;
  if (n <= 8) {
    // Only the arguments given are constructed: this is the hot path of every host call.
    struct Frame {
      alignas(Value) unsigned char storage[8 * sizeof(Value)];
      int count = 0;
      Value* values() { return std::launder(reinterpret_cast<Value*>(storage)); }
      ~Frame() {
        for (int i = 0; i < count; ++i) values()[i].~Value();
      }
    } frame;
    for (int i = 0; i < n; ++i) {
      new (frame.storage + i * sizeof(Value)) Value(toValue(s, first + i));
      ++frame.count;
    }
    return f(Args(frame.values(), static_cast<size_t>(n)));
  }
  std::vector<Value> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(toValue(s, first + i));
  return f(Args(args));
}

int hostCall(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    auto* box = static_cast<Box*>(lua_touserdata(L, lua_upvalueindex(1)));
    Value result = callWithArgs(s, 1, [box](Args args) { return box->function->call(args); });
    push(s, result);
    return 1;
  });
}

Box* selfBox(lua_State* L, Box::Type type) {
  Box* box = toBox(L, 1);
  if (!box || box->type != type) throw Error("Host value expected");
  return box;
}

// The member named by the key at `keyIdx`, through the per-class cache at `cacheIdx`; null for
// a name the class does not have.
const Member* findMember(lua_State* L, int cacheIdx, int keyIdx, const ClassInfo& ci,
                         bool statics) {
  lua_pushvalue(L, keyIdx);
  int t = lua_rawget(L, cacheIdx);
  if (t == LUA_TLIGHTUSERDATA) {
    auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return m;
  }
  lua_pop(L, 1);
  if (t == LUA_TBOOLEAN || lua_type(L, keyIdx) != LUA_TSTRING) return nullptr;
  size_t len;
  const char* key = lua_tolstring(L, keyIdx, &len);
  std::string_view name(key, len);
  const Member* m = statics ? ci.findStatic(name) : ci.findMember(name);
  lua_pushvalue(L, keyIdx);
  if (m) {
    lua_pushlightuserdata(L, const_cast<Member*>(m));
  } else {
    lua_pushboolean(L, 0);
  }
  lua_rawset(L, cacheIdx);
  return m;
}

// Pushes the method closure of the value at index 1 for the key at index 2, kept in the
// value's own table so that reading the same method twice gives the same function.
void pushMethodClosure(lua_State* L, const Member* m, lua_CFunction call) {
  if (lua_getiuservalue(L, 1, 1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, 1, 1);
  }
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) == LUA_TFUNCTION) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_pushlightuserdata(L, const_cast<Member*>(m));
  lua_pushvalue(L, 1);
  lua_pushcclosure(L, call, 2);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

int objectIndex(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    Box* box = selfBox(L, Box::Type::Object);
    Object& obj = *box->object;
    const Member* m = findMember(L, lua_upvalueindex(1), 2, obj.classInfo(), false);
    if (!m) {
      if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
      } else {
        push(s, obj.get(lua_tostring(L, 2)));  // fields the object itself keeps
      }
      return 1;
    }
    if (m->kind == Member::Kind::Method) {
      pushMethodClosure(L, m, methodCall);
    } else {
      push(s, m->get(&obj));
    }
    return 1;
  });
}

int objectNewIndex(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    Box* box = selfBox(L, Box::Type::Object);
    Object& obj = *box->object;
    if (lua_type(L, 2) != LUA_TSTRING) throw Error("Field names of host objects are strings");
    const Member* m = findMember(L, lua_upvalueindex(1), 2, obj.classInfo(), false);
    Value value = toValue(s, 3);
    if (!m) {
      obj.set(lua_tostring(L, 2), value);
    } else if (m->kind == Member::Kind::Method || !m->set) {
      throw Error("Field " + m->name + " of " + obj.classInfo().name() + " is read-only");
    } else {
      m->set(&obj, value);
    }
    return 0;
  });
}

int methodCall(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    auto* m = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    Box* self = toBox(L, lua_upvalueindex(2));
    // obj:m(...) passes the object first; obj.m(...) does not.
    int first = lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(2)) ? 2 : 1;
    Object* obj = self->object.get();
    Value result = callWithArgs(s, first, [m, obj](Args args) { return m->call(obj, args); });
    push(s, result);
    return 1;
  });
}

int classIndex(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    Box* box = selfBox(L, Box::Type::Class);
    const Member* m = findMember(L, lua_upvalueindex(1), 2, *box->cls, true);
    if (!m) {
      lua_pushnil(L);
    } else if (m->kind == Member::Kind::Method) {
      pushMethodClosure(L, m, staticCall);
    } else {
      push(s, m->get(nullptr));
    }
    return 1;
  });
}

int classNewIndex(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    Box* box = selfBox(L, Box::Type::Class);
    if (lua_type(L, 2) != LUA_TSTRING) throw Error("Field names of host classes are strings");
    box->cls->setStatic(lua_tostring(L, 2), toValue(s, 3));
    return 0;
  });
}

int staticCall(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    auto* m = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    int first = lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(2)) ? 2 : 1;
    Value result = callWithArgs(s, first, [m](Args args) { return m->call(nullptr, args); });
    push(s, result);
    return 1;
  });
}

// Fills the lazy table at index 1 from its record and makes it a plain table.
// The lazy record behind the lazy table at index 1, or null once the table is filled.
std::shared_ptr<LazyRecord> lazySource(lua_State* L, State& s) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.lazySourceRef);
  lua_pushvalue(L, 1);
  lua_rawget(L, -2);
  Box* box = toBox(L, -1);
  lua_pop(L, 2);
  return box ? std::static_pointer_cast<LazyRecord>(box->object) : nullptr;
}

// Pushes the set of keys that the lazy table at index 1 has filled one by one (made when
// `create`), or nil.
void pushFilled(lua_State* L, State& s, bool create) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.lazyFilledRef);
  lua_pushvalue(L, 1);
  if (lua_rawget(L, -2) == LUA_TNIL && create) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_remove(L, -2);
}

// Fills the lazy table at index 1 with every entry of its record and makes it a plain table.
// Keys it already holds (read one by one, or set raw by the script) keep their values, and a
// key read one by one and then removed by the script stays removed.
void materialize(lua_State* L) {
  State& s = *stateOf(L);
  if (auto lazy = lazySource(L, s)) {
    RecordPtr record = lazy->record();
    checkStack(L, 8);
    pushFilled(L, s, false);
    int filled = lua_gettop(L);
    for (const auto& [name, value] : *record) {
      lua_pushlstring(L, name.data(), name.size());
      if (!lua_isnil(L, filled)) {
        lua_pushvalue(L, -1);
        bool wasFilled = lua_rawget(L, filled) != LUA_TNIL;
        lua_pop(L, 1);
        if (wasFilled) {
          lua_pop(L, 1);
          continue;
        }
      }
      lua_pushvalue(L, -1);
      bool present = lua_rawget(L, 1) != LUA_TNIL;
      lua_pop(L, 1);
      if (present) {
        lua_pop(L, 1);
        continue;
      }
      push(s, value);
      lua_rawset(L, 1);
    }
    lua_pop(L, 1);
    for (int ref : {s.lazySourceRef, s.lazyFilledRef}) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushvalue(L, 1);
      lua_pushnil(L);
      lua_rawset(L, -3);
      lua_pop(L, 1);
    }
  }
  lua_pushnil(L);
  lua_setmetatable(L, 1);
}

// A read by name fills only the key read: a module table of many entries costs an instance
// what its script touches. Anything else (iterating, measuring, writing) fills the whole table.
int lazyIndex(lua_State* L) {
  return guarded(L, [L] {
    State& s = *stateOf(L);
    std::shared_ptr<LazyRecord> lazy = lua_type(L, 2) == LUA_TSTRING ? lazySource(L, s) : nullptr;
    if (!lazy) {
      materialize(L);
      lua_pushvalue(L, 2);
      lua_rawget(L, 1);
      return 1;
    }
    RecordPtr record = lazy->record();
    checkStack(L, 6);
    pushFilled(L, s, true);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) != LUA_TNIL) {  // filled before, then removed by the script
      lua_pushnil(L);
      return 1;
    }
    lua_pop(L, 1);
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    const Value* value = record->find(std::string_view(key, length));
    if (!value) {
      lua_pushnil(L);
      return 1;
    }
    lua_pushvalue(L, 2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    push(s, *value);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
  });
}

int lazyNewIndex(lua_State* L) {
  return guarded(L, [L] {
    materialize(L);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
  });
}

// `next` as the VM has it, whatever the script did to the global of that name.
int rawNext(lua_State* L) {
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int lazyPairs(lua_State* L) {
  return guarded(L, [L] {
    materialize(L);
    lua_pushcfunction(L, rawNext);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
  });
}

int lazyLen(lua_State* L) {
  return guarded(L, [L] {
    materialize(L);
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
    return 1;
  });
}

int boxGc(lua_State* L) {
  if (Box* box = toBox(L, 1)) {
    box->magic = 0;
    box->~Box();  // releases the host object; host destructors do not raise
  }
  return 0;
}

int boxToString(lua_State* L) {
  return guarded(L, [L] {
    Box* box = toBox(L, 1);
    std::string text = "?";
    if (box) {
      switch (box->type) {
        case Box::Type::Object: text = box->object->toString(); break;
        case Box::Type::Class: text = box->cls->name(); break;
        case Box::Type::Function: text = "<function>"; break;
        case Box::Type::Enum: text = Value(box->enumValue).toString(); break;
      }
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

// Chunks are loaded as text only: binary chunks are unchecked bytecode that can crash the VM.
int textOnlyLoad(lua_State* L) {
  int modeArg = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  if (lua_gettop(L) < modeArg) lua_settop(L, modeArg);
  lua_pushliteral(L, "t");
  lua_replace(L, modeArg);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int textOnlyDofile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

void restrictToText(lua_State* L) {
  lua_getglobal(L, "load");
  lua_pushinteger(L, 3);
  lua_pushcclosure(L, textOnlyLoad, 2);
  lua_setglobal(L, "load");
  lua_getglobal(L, "loadfile");
  lua_pushinteger(L, 2);
  lua_pushcclosure(L, textOnlyLoad, 2);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, textOnlyDofile);
  lua_setglobal(L, "dofile");
}

int messageHandler(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    lua_tostring(L, 1);
  } else if (!luaL_callmeta(L, 1, "__tostring") || lua_type(L, -1) != LUA_TSTRING) {
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  return 1;
}

// Runs `body` inside a protected call, for set-up work whose Lua API calls may raise (memory
// errors); a failure comes back as a C++ Error.
template <class F>
int protectedThunk(lua_State* L) {
  auto* body = static_cast<F*>(lua_touserdata(L, 1));
  return guarded(L, [&] {
    (*body)();
    return 0;
  });
}

template <class F>
void protectedRun(lua_State* L, F body) {
  StackGuard guard(L);
  lua_pushcfunction(L, protectedThunk<F>);
  lua_pushlightuserdata(L, &body);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    throw Error(msg ? msg : "Lua error");
  }
}

// ---------------------------------------------------------------------------------------
// The state and the primitives

State::State(FunctionPtr quarnFn, FunctionPtr errorFn)
    : quarn(std::move(quarnFn)), onError(std::move(errorFn)) {
  L = luaL_newstate();
  if (!L) throw Error("Cannot create a Lua state");
  *static_cast<State**>(lua_getextraspace(L)) = this;
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  metasRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, boxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, boxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushliteral(L, "host");
  lua_setfield(L, -2, "__metatable");
  fnMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lazySourceRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lazyFilledRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_createtable(L, 0, 4);
  lua_pushcfunction(L, lazyIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, lazyNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, lazyPairs);
  lua_setfield(L, -2, "__pairs");
  lua_pushcfunction(L, lazyLen);
  lua_setfield(L, -2, "__len");
  lazyMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

State::~State() {
  if (!L) return;
  // Finalizers written in Lua may run during the close; a blocked state stops them at once.
  blocked = true;
  installStopHook(L);
  lua_close(L);
  L = nullptr;
}

void State::drainUnrefs() {
  std::vector<int> refs;
  {
    std::lock_guard lock(unrefMutex);
    refs.swap(pendingUnrefs);
  }
  if (L) {
    for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
  }
}

std::shared_ptr<State> stateFrom(const Value& handle) { return handle.as<State>(); }

// Reports a Lua error of a call or chunk. Inside a nested entry (Lua called the host, which
// called Lua again) the error goes on as a host error, so that the outer Lua code can catch it;
// at the outermost entry it goes to the state's error handler.
void reportError(State& s, const std::string& message) {
  if (s.blocked) return;
  if (s.depth > 1) throw Error(message);
  if (!s.onError) return;
  try {
    s.onError->call(std::span<const Value>(std::array<Value, 1>{Value(message)}));
  } catch (const std::exception& e) {
    BRINDLE_TRACE(kTraceClass, std::string("Error handler failed: ") + e.what());
  }
}

// Calls the function below `nargs` arguments on top of the stack, protected; the first result
// or null.
Value protectedCall(State& s, int nargs) {
  lua_State* L = s.L;
  int fnIndex = lua_gettop(L) - nargs;
  lua_pushcfunction(L, messageHandler);
  lua_insert(L, fnIndex);
  int status = lua_pcall(L, nargs, 1, fnIndex);
  if (status == LUA_OK) return toValue(s, -1);
  size_t len = 0;
  const char* msg = lua_tolstring(L, -1, &len);
  std::string message = msg ? std::string(msg, len) : std::string("Lua error");
  lua_settop(L, fnIndex - 1);
  reportError(s, message);
  return {};
}

Value pushArgsAndCall(State& s, const Value& args) {
  int n = 0;
  if (auto a = args.array()) {
    checkStack(s.L, static_cast<int>(a->size()) + 4);
    for (const Value& v : *a) {
      push(s, v);
      ++n;
    }
  } else if (!args.isNull()) {
    push(s, args);
    n = 1;
  }
  return protectedCall(s, n);
}

lua_CFunction libraryOpener(const std::string& name, const char*& global) {
  struct Lib {
    const char* name;
    const char* global;
    lua_CFunction open;
  };
  static const Lib libs[] = {
      {"base", "_G", luaopen_base},           {"debug", LUA_DBLIBNAME, luaopen_debug},
      {"io", LUA_IOLIBNAME, luaopen_io},      {"math", LUA_MATHLIBNAME, luaopen_math},
      {"os", LUA_OSLIBNAME, luaopen_os},      {"package", LUA_LOADLIBNAME, luaopen_package},
      {"string", LUA_STRLIBNAME, luaopen_string}, {"table", LUA_TABLIBNAME, luaopen_table},
      {"bit32", "bit32", luaopenBit32},       {"coroutine", LUA_COLIBNAME, luaopen_coroutine},
      {"utf8", LUA_UTF8LIBNAME, luaopen_utf8},
  };
  for (const Lib& lib : libs) {
    if (name == lib.name) {
      global = lib.global;
      return lib.open;
    }
  }
  return nullptr;
}

Value luaCreate(Args a) {
  auto state = std::make_shared<State>(arg<FunctionPtr>(a, 0), arg<FunctionPtr>(a, 1));
  Value handle(state);
  FunctionPtr hook;
  {
    std::lock_guard lock(globalHookMutex());
    hook = globalHook();
  }
  if (hook) hook->call(std::span<const Value>(&handle, 1));
  return handle;
}

Value luaGetVersion(Args) { return LUA_RELEASE; }

Value luaLoadLibs(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  std::vector<std::string> names = arg<std::vector<std::string>>(a, 1);
  for (const std::string& name : names) {
    const char* global = nullptr;
    lua_CFunction open = libraryOpener(name, global);
    if (!open) throw Error("Unknown Lua library: " + name);
    protectedRun(s->L, [&] {
      luaL_requiref(s->L, global, open, 1);
      if (name == "base") restrictToText(s->L);
    });
  }
  return {};
}

Value luaLoadContext(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  RecordPtr vars = arg<RecordPtr>(a, 1);
  if (!vars) return {};
  protectedRun(s->L, [&] {
    lua_State* L = s->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    for (const auto& [name, value] : *vars) {
      lua_pushlstring(L, name.data(), name.size());
      push(*s, value);
      lua_rawset(L, -3);
    }
    lua_pop(L, 1);
  });
  return {};
}

// Compiled chunks by name and text. Every instance runs the same loader chunk, and web
// servers run the same page script for every request: compiling once and loading the
// compiler's own bytecode afterwards saves most of an instance's start. Only bytecode this
// process produced is ever loaded as binary.
class ChunkCache {
 public:
  static constexpr size_t kMaxEntries = 64;
  static constexpr size_t kMaxText = 256 * 1024;

  // Loads the chunk onto the stack; the status of the load.
  int load(lua_State* L, const std::string& text, const std::string& name) {
    if (text.size() > kMaxText) return luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t");
    std::string key = name + '\0' + text;
    std::string bytecode;
    {
      std::lock_guard lock(mutex_);
      auto it = chunks_.find(key);
      if (it != chunks_.end()) bytecode = it->second;
    }
    if (!bytecode.empty() &&
        luaL_loadbufferx(L, bytecode.data(), bytecode.size(), name.c_str(), "b") == LUA_OK) {
      return LUA_OK;
    }
    int status = luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t");
    if (status != LUA_OK) return status;
    std::string dumped;
    if (lua_dump(L, writer, &dumped, 0) == 0 && !dumped.empty()) {
      std::lock_guard lock(mutex_);
      if (chunks_.size() >= kMaxEntries) {
        chunks_.erase(order_.front());
        order_.erase(order_.begin());
      }
      if (chunks_.emplace(key, std::move(dumped)).second) order_.push_back(key);
    }
    return LUA_OK;
  }

 private:
  // Called by lua_dump from C: it must not throw.
  static int writer(lua_State*, const void* p, size_t size, void* out) {
    try {
      static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
      return 0;
    } catch (...) {
      return 1;
    }
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::string> chunks_;
  std::vector<std::string> order_;
};

ChunkCache& chunkCache() {
  static ChunkCache cache;
  return cache;
}

Value luaExecute(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  const Value& script = arg<Value>(a, 1);
  const Value& chunkName = arg<Value>(a, 2);
  const std::string& text = script.str();
  std::string name = chunkName.isNull() ? std::string("=(load)") : chunkName.toString();
  lua_State* L = s->L;
  StackGuard guard(L);
  if (chunkCache().load(L, text, name) != LUA_OK) {
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "Syntax error";
    lua_pop(L, 1);
    reportError(*s, message);
    return {};
  }
  return protectedCall(*s, 0);
}

Value luaCallFunction(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  std::string name = arg<std::string>(a, 1);
  lua_State* L = s->L;
  StackGuard guard(L);
  checkStack(L, 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, -2);
  lua_remove(L, -2);
  return pushArgsAndCall(*s, arg<Value>(a, 2));
}

Value luaCallFromPointer(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  auto ref = arg<Value>(a, 1).as<Ref>();
  if (!ref || ref->state.lock() != s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  lua_State* L = s->L;
  StackGuard guard(L);
  checkStack(L, 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref->ref);
  return pushArgsAndCall(*s, arg<Value>(a, 2));
}

Value luaBlock(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s || s->blocked.exchange(true)) return {};
  // With no thread inside, the hook is set under the lock. A thread running in the state keeps
  // the lock; the hook is then set while it runs, which Lua allows (it is what lua.c does from
  // its interrupt handler), and its code stops at the next instruction.
  std::unique_lock lock(s->mutex, std::try_to_lock);
  if (s->L) installStopHook(s->L);
  return {};
}

Value setGlobalHook(Args a) {
  std::lock_guard lock(globalHookMutex());
  globalHook() = arg<FunctionPtr>(a, 0);
  return {};
}

}  // namespace

void registerLuaLibModule() {
  struct Primitive {
    const char* name;
    int argCount;
    Value (*fn)(Args);
  };
  static const Primitive primitives[] = {
      {"lua_create", 3, luaCreate},
      {"lua_get_version", 0, luaGetVersion},
      {"lua_call_function", 3, luaCallFunction},
      {"lua_call_function_from_pointer", 3, luaCallFromPointer},
      {"lua_execute", 3, luaExecute},
      {"lua_block", 1, luaBlock},
      {"lua_load_context", 2, luaLoadContext},
      {"lua_load_libs", 2, luaLoadLibs},
      {"set_global_hook", 1, setGlobalHook},
  };
  for (const Primitive& p : primitives) {
    NativeModules::add("luaLib", p.name, p.argCount, makeFunction(p.fn));
  }
}

}  // namespace brindle::lua
