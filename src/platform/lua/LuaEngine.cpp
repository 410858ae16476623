#include "platform/lua/LuaEngine.h"


#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/LazyRecord.h"
#include "core/Record.h"
#include "core/StringBlock.h"
#include "core/Trace.h"
#include "core/ValueSource.h"
#include "platform/NativeModules.h"
#include "platform/lua/ArrayMembers.h"
#include "platform/lua/Bit32.h"
#include "platform/lua/ChunkLoaders.h"
#include "platform/lua/DebugGuards.h"
#include "platform/lua/LuaAllocator.h"
#include "platform/lua/StandardLibraries.h"

// Lua 5.4 behind the primitives of the module "luaLib".
//
// Rules that hold everywhere in this file:
// - A C++ exception never unwinds through Lua's C frames: every C function handed to Lua runs
//   its C++ work inside try/catch, leaves every C++ scope, and only then raises the Lua error.
//   A Lua error never longjmps over C++ frames with destructors: C++ calls into Lua only
//   through lua_pcall.
// - Every C function works on the lua_State it was called with (a coroutine's own stack), and
//   a host entry made from inside a host call runs on the thread of that call.
// - Nothing a script can reach is trusted: a C closure checks the kind of each upvalue and the
//   receiver's class on every call (a tag in the box and one compare in the class's flattened
//   chain), because the debug library lets a script swap upvalues, call finalizers and move
//   functions between classes.
namespace brindle::lua {

namespace {

constexpr const char* kTraceClass = "luaLib";
constexpr int kMaxDepth = 200;  // nesting of tables and records crossing the boundary
constexpr uint32_t kBoxMagic = 0x4C425858;
constexpr const char* kDisposed = "object has been disposed";
constexpr const char* kNotHost = "Host value expected";
constexpr size_t kMaxResumeDepth = 256;  // Lua's C stack limit (200) comes first
constexpr size_t kGcStepBytes = 16 * 1024;

// What a userdata of ours holds. Checked by its size and magic word, so that a foreign
// userdata handed to one of our functions is refused, not trusted; the type tag says what it
// is, and Dead marks a box whose finalizer has run.
struct Box {
  enum class Type : uint8_t { Object, Class, Function, Enum, Member, Dead };
  uint32_t magic = kBoxMagic;
  Type type = Type::Dead;
  bool isBytes = false;  // byte buffers go back to the host as bytes, whatever class they are of
  ObjectPtr object;
  FunctionPtr function;
  const ScalarEntry* scalar = nullptr;  // Function boxes: the function's unboxed call, if any
  EnumPtr enumValue;
  union {
    const ClassInfo* cls = nullptr;  // Class boxes
    // Object boxes of an object that its owner keeps alive: the owner's box, which the second
    // user value holds. Such a box holds no reference of its own (and has no finalizer); once
    // the owner's box is dead, so is this one.
    const Box* owner;
  };
  const Member* member = nullptr;  // Member boxes
};

// Lua's own share of a box: the userdata, its header and its entry in the identity cache.
constexpr size_t kBoxLuaBytes = sizeof(Box) + 64;

class State;
State* stateOf(lua_State* L) { return *static_cast<State**>(lua_getextraspace(L)); }
StandardLibraries* librariesOf(lua_State* L);
void adaptLibrary(lua_State* L, const char* name);

// A Lua error on its way back through host code to the Lua code that called the host: it
// reaches that code as Lua made it, with no second position.
class LuaError final : public Error {
 public:
  using Error::Error;
};

// One engine state: a Lua world, the lock that keeps it to one thread at a time, and the
// bookkeeping of what crossed the boundary.
class State final : public Object {
  BRINDLE_OBJECT
 public:
  State(FunctionPtr quarn, FunctionPtr onError);
  ~State() override;

  // Declared before the state, so that it outlives the state's close.
  LuaAllocator allocator;
  lua_State* L = nullptr;
  // The thread of the innermost host call in progress; host entries made inside it run there.
  lua_State* active = nullptr;
  std::recursive_mutex mutex;
  std::atomic<bool> blocked{false};
  bool closing = false;
  // Set for good once a script replaced an upvalue of one of our closures (debug.setupvalue);
  // until then every closure holds the boxes it was made with.
  bool upvaluesReplaced = false;
  int depth = 0;  // entries into the state on the thread that holds `mutex`
  FunctionPtr quarn;
  FunctionPtr onError;
  int cacheRef = LUA_NOREF;       // weak-valued table: host pointer -> Lua value
  int ownersRef = LUA_NOREF;      // weak-valued, small: owner pointer -> the owner's box
  int metasRef = LUA_NOREF;       // class pointer -> metatable
  int fnMetaRef = LUA_NOREF;      // metatable of function and enum boxes
  int lazyMetaRef = LUA_NOREF;    // metatable of tables that fill themselves on first use
  int lazySourceRef = LUA_NOREF;  // weak-keyed: such a table -> the lazy record behind it
  int lazyFilledRef = LUA_NOREF;  // weak-keyed: such a table -> the keys filled one by one
  int arrayMetaRef = LUA_NOREF;   // metatable of arrays, made on first use
  size_t hostBytes = 0;           // host memory not yet told to the collector
  StandardLibraries libraries{adaptLibrary, librariesOf};

  // Lua functions that crossed to the host, by the address of the Lua closure: while the host
  // function lives its reference keeps the closure alive, so the address names one function.
  std::unordered_map<const void*, std::weak_ptr<Function>> functions;
  size_t functionsPruneAt = 64;

  // References released by host threads; freed on the next entry into the state.
  std::mutex unrefMutex;
  std::vector<int> pendingUnrefs;

  // Coroutines being resumed, innermost last, so that blocking the state stops them too.
  std::mutex resumedMutex;
  std::array<lua_State*, kMaxResumeDepth> resumed{};
  size_t resumedCount = 0;

  lua_State* entryThread() const { return active ? active : L; }
  void drainUnrefs(lua_State* on);
  void chargeHostMemory(lua_State* on, size_t bytes);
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
// after the last thread has left it) and the entry depth. The entry runs on the thread of the
// host call it is made from, or on the main thread.
class Entry {
 public:
  explicit Entry(State& s)
      : state_(std::static_pointer_cast<State>(s.shared_from_this())), lock_(s.mutex) {
    ++s.depth;
    L_ = s.entryThread();
    s.drainUnrefs(L_);
  }
  ~Entry() {
    state_->drainUnrefs(L_);
    --state_->depth;
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  bool runnable() const { return state_->L && !state_->blocked; }
  lua_State* L() const { return L_; }

 private:
  std::shared_ptr<State> state_;
  std::unique_lock<std::recursive_mutex> lock_;
  lua_State* L_ = nullptr;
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
// Boxes

int hostCall(lua_State* L);
int methodCall(lua_State* L);
int staticCall(lua_State* L);
int objectIndex(lua_State* L);
int objectNewIndex(lua_State* L);
int classIndex(lua_State* L);
int classNewIndex(lua_State* L);
int boxGc(lua_State* L);
int boxToString(lua_State* L);
int wrapCall(lua_State* L);

void checkStack(lua_State* L, int n) {
  if (!lua_checkstack(L, n)) throw Error("Lua stack overflow");
}

// A full userdata of a box's size whose magic word is ours (a light userdata has no length).
inline Box* toBox(lua_State* L, int idx) {
  void* p = lua_touserdata(L, idx);
  if (!p || lua_rawlen(L, idx) != sizeof(Box)) return nullptr;
  auto* box = static_cast<Box*>(p);
  return box->magic == kBoxMagic ? box : nullptr;
}

[[noreturn]] void refuse(const Box* box) { throw Error(box && box->type == Box::Type::Dead ? kDisposed : kNotHost); }

// An object box whose owner's box was finalized holds an object that may be gone.
inline void checkOwner(const Box& box) {
  if (box.type == Box::Type::Object && box.owner && box.owner->type != Box::Type::Object) throw Error(kDisposed);
}

inline Box& expectBox(lua_State* L, int idx, Box::Type type) {
  Box* box = toBox(L, idx);
  if (!box || box->type != type) refuse(box);
  checkOwner(*box);
  return *box;
}

// A host reference to the object of an object box: shared with the owner when it has one.
ObjectPtr ownedObject(const Box& box) {
  checkOwner(box);
  if (box.owner) return ObjectPtr(box.owner->object, box.object.get());
  return box.object;
}

Box* newBox(lua_State* L, Box::Type type, int userValues) {
  void* mem = lua_newuserdatauv(L, sizeof(Box), userValues);
  Box* box = new (mem) Box();
  box->type = type;
  return box;
}

// The host pointer under which the identity cache keeps a box's Lua value.
const void* identityOf(const Box& box) {
  switch (box.type) {
    case Box::Type::Object: return box.object.get();
    case Box::Type::Class: return box.cls;
    case Box::Type::Function: return box.function.get();
    case Box::Type::Enum: return box.enumValue.get();
    default: return nullptr;
  }
}

// The identity cache's key for a host pointer: an integer, which Lua looks up on its integer
// path (a light userdata key takes the generic one).
lua_Integer cacheKey(const void* p) { return static_cast<lua_Integer>(reinterpret_cast<uintptr_t>(p)); }

// Pushes the cached Lua value of a host pointer; false (and nothing pushed) when none.
bool pushCached(State& s, lua_State* L, const void* key) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.cacheRef);
  if (lua_rawgeti(L, -1, cacheKey(key)) != LUA_TNIL) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 2);
  return false;
}

// Caches the value on top of the stack under `key`; leaves the value on top.
void cacheTop(State& s, lua_State* L, const void* key) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.cacheRef);
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, cacheKey(key));
  lua_pop(L, 1);
}

bool hasOurFinalizer(lua_State* L, int metaIdx) {
  lua_pushliteral(L, "__gc");
  lua_rawget(L, metaIdx);
  bool ours = lua_tocfunction(L, -1) == boxGc;
  lua_pop(L, 1);
  return ours;
}

void pushFunctionMeta(State& s, lua_State* L) {
  if (lua_rawgeti(L, LUA_REGISTRYINDEX, s.fnMetaRef) == LUA_TTABLE && hasOurFinalizer(L, lua_gettop(L))) {
    return;
  }
  // Remade when a script took its finalizer away: a box without one would keep its host
  // object for the life of the state.
  lua_pop(L, 1);
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, boxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, boxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushliteral(L, "host");
  lua_setfield(L, -2, "__metatable");
  lua_pushvalue(L, -1);
  lua_rawseti(L, LUA_REGISTRYINDEX, s.fnMetaRef);
}

// The metatable of the objects (statics = false) or of the class value (statics = true) of
// one host class, made on first use.
// Objects that their owner keeps alive (kept = true) have a metatable of their own, without a
// finalizer: their boxes hold nothing to release.
void pushMeta(State& s, lua_State* L, const ClassInfo& ci, bool statics, bool kept = false) {
  const void* key = static_cast<const void*>(reinterpret_cast<const char*>(&ci) + (statics ? 1 : kept ? 2 : 0));
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.metasRef);
  if (lua_rawgetp(L, -1, key) == LUA_TTABLE && (kept || hasOurFinalizer(L, lua_gettop(L)))) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_createtable(L, 0, 6);
  lua_createtable(L, 0, 16);  // member cache shared by __index and __newindex
  lua_pushvalue(L, -1);
  lua_pushcclosure(L, statics ? classIndex : objectIndex, 1);
  lua_setfield(L, -3, "__index");
  lua_pushcclosure(L, statics ? classNewIndex : objectNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  if (!kept) {
    lua_pushcfunction(L, boxGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pushcfunction(L, boxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushstring(L, ci.name().c_str());
  lua_setfield(L, -2, "__name");
  lua_pushstring(L, ci.name().c_str());
  lua_setfield(L, -2, "__metatable");  // getmetatable shows the name, not the table
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

void pushArrayMeta(State& s, lua_State* L) {
  if (s.arrayMetaRef != LUA_NOREF) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.arrayMetaRef);
    return;
  }
  pushArrayMetatable(L);
  lua_pushvalue(L, -1);
  s.arrayMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

// ---------------------------------------------------------------------------------------
// Values crossing the boundary: host to Lua

void push(State& s, lua_State* L, const Value& v);

// Builds Lua tables from a value source's events, straight from what the source reads.
class TableSink final : public ValueSink {
 public:
  TableSink(State& s, lua_State* L) : s_(s), L(L) {}
  void null() override { lua_pushnil(L), place(); }
  void boolean(bool b) override { lua_pushboolean(L, b), place(); }
  void integer(int64_t i) override { lua_pushinteger(L, i), place(); }
  void number(double d) override { lua_pushnumber(L, d), place(); }
  void string(std::string_view str) override { lua_pushlstring(L, str.data(), str.size()), place(); }
  void startArray() override {
    open(0);
    pushArrayMeta(s_, L);
    lua_setmetatable(L, -2);
  }
  void startRecord() override { open(-1); }
  void key(std::string_view name) override { lua_pushlstring(L, name.data(), name.size()); }
  void endArray() override { close(); }
  void endRecord() override { close(); }
  void hostValue(const Value& v) override {
    checkStack(L, 2);
    push(s_, L, v);
    place();
  }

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
  State& s_;
  lua_State* L;
  std::vector<lua_Integer> open_;  // per open table: items so far (arrays) or -1 (records)
};

// An empty table that fills itself from the lazy record on first use.
void pushLazy(State& s, lua_State* L, const ObjectPtr& lazy) {
  lua_createtable(L, 0, 0);
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.lazySourceRef);
  lua_pushvalue(L, -2);
  Box* box = newBox(L, Box::Type::Object, 0);
  box->object = lazy;
  pushFunctionMeta(s, L);
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.lazyMetaRef);
  lua_setmetatable(L, -2);
}

const ClassInfo& lazyRecordClass() {
  static const ClassInfo& ci = LazyRecord::staticClassInfo();
  return ci;
}
const ClassInfo& valueSourceClass() {
  static const ClassInfo& ci = ValueSource::staticClassInfo();
  return ci;
}

// A large text built by the host in a block laid out for it (a downloaded body) becomes a Lua
// string in that very block: the allocator hands the block to the string, and Lua's copy of
// the bytes finds them in place (a copy onto itself, which the C library skips). Later pushes
// into this state give the same string; another state gets a copy. (Sanitizer builds' allocator
// takes no offer: the bytes are copied there.)
constexpr size_t kAdoptMin = size_t{1} << 20;

void pushStringBlock(State& s, lua_State* L, StringBlock& b) {
  if (auto keeper = std::dynamic_pointer_cast<Ref>(b.keeper())) {
    if (keeper->state.lock().get() == &s) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, keeper->ref);
      return;
    }
  }
  std::string_view text = b.view();
  if (!b.handedOver() && text.size() >= kAdoptMin) {
    checkStack(L, 2);
    s.allocator.offer(b.block(), text.data(), text.size(), StringBlock::kRoom);
    lua_pushlstring(L, text.data(), text.size());
    if (s.allocator.endOffer()) {
      // The block is Lua's from here on, whatever fails below.
      auto state = std::static_pointer_cast<State>(s.shared_from_this());
      b.handOver(nullptr, state);
      lua_pushvalue(L, -1);
      int ref = luaL_ref(L, LUA_REGISTRYINDEX);
      b.handOver(std::make_shared<Ref>(state, ref, nullptr), state);
    }
    return;
  }
  lua_pushlstring(L, text.data(), text.size());
}

void pushKept(State& s, lua_State* L, Object* o, Object& owner);

void pushObject(State& s, lua_State* L, const ObjectPtr& o) {
  if (&o->classInfo() == &StringBlock::staticClassInfo()) {
    return pushStringBlock(s, L, static_cast<StringBlock&>(*o));
  }
  if (ObjectPtr standIn; o->standInForScripts(standIn)) {
    // One step only: a stand-in that stands in for something else again gives nothing.
    ObjectPtr none;
    if (!standIn || standIn->standInForScripts(none)) return lua_pushnil(L);
    return pushObject(s, L, standIn);
  }
  const ClassInfo& ci = o->classInfo();
  if (ci.isSubclassOf(lazyRecordClass())) return pushLazy(s, L, o);
  if (ci.isSubclassOf(valueSourceClass())) {
    if (auto* source = dynamic_cast<const ValueSource*>(o.get())) {
      TableSink sink(s, L);
      source->emit(sink);
      return;
    }
  }
  if (pushCached(s, L, o.get())) return;
  if (Object* owner = o->keptAliveBy(); owner && !owner->keptAliveBy()) return pushKept(s, L, o.get(), *owner);
  Box* box = newBox(L, Box::Type::Object, 1);
  box->object = o;
  box->isBytes = dynamic_cast<Bytes*>(o.get()) != nullptr;
  pushMeta(s, L, ci, false);
  lua_setmetatable(L, -2);
  cacheTop(s, L, o.get());
  s.chargeHostMemory(L, ci.instanceSize() + o->scriptWeight() + 2 * kBoxLuaBytes);
}

// An object that its owner keeps alive: the box points at it without a reference, and its
// second user value holds the owner's box (which a script cannot replace), so the object lives
// as long as the box can be reached. No finalizer, and the collector is told only Lua's share.
void pushKept(State& s, lua_State* L, Object* o, Object& owner) {
  checkStack(L, 6);
  // Owners are few (one per document), so their boxes are found in a small table of their own
  // rather than in the identity cache, which holds every object a script can reach.
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.ownersRef);
  if (lua_rawgeti(L, -1, cacheKey(&owner)) != LUA_TUSERDATA) {
    lua_pop(L, 1);
    pushObject(s, L, owner.self());
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, cacheKey(&owner));
  }
  lua_remove(L, -2);
  Box* ownerBox = toBox(L, -1);
  if (!ownerBox || ownerBox->type != Box::Type::Object) throw Error(kDisposed);
  Box* box = newBox(L, Box::Type::Object, 2);
  box->object = ObjectPtr(ObjectPtr(), o);
  box->owner = ownerBox;
  pushMeta(s, L, o->classInfo(), false, true);
  lua_setmetatable(L, -2);
  lua_insert(L, -2);
  lua_setiuservalue(L, -2, 2);
  cacheTop(s, L, o);
  s.chargeHostMemory(L, kBoxLuaBytes);
}

void pushClass(State& s, lua_State* L, const ClassInfo* ci) {
  if (pushCached(s, L, ci)) return;
  Box* box = newBox(L, Box::Type::Class, 1);
  box->cls = ci;
  pushMeta(s, L, *ci, true);
  lua_setmetatable(L, -2);
  cacheTop(s, L, ci);
}

void pushFunction(State& s, lua_State* L, const FunctionPtr& f) {
  if (pushCached(s, L, f.get())) return;
  // A host function made from one of this state's own Lua functions goes back as that function.
  Value origin = f->origin();
  if (auto ref = origin.as<Ref>()) {
    if (ref->state.lock().get() == &s) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref->ref);
      return;
    }
  }
  Box* box = newBox(L, Box::Type::Function, 0);
  box->function = f;
  box->scalar = f->scalarEntry();
  pushFunctionMeta(s, L);
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, hostCall, 1);
  cacheTop(s, L, f.get());
  s.chargeHostMemory(L, 2 * kBoxLuaBytes);
}

void pushEnum(State& s, lua_State* L, const EnumPtr& e) {
  if (pushCached(s, L, e.get())) return;
  Box* box = newBox(L, Box::Type::Enum, 0);
  box->enumValue = e;
  pushFunctionMeta(s, L);  // no members: released and printed like a function box
  lua_setmetatable(L, -2);
  cacheTop(s, L, e.get());
  s.chargeHostMemory(L, 2 * kBoxLuaBytes);
}

// Pushes records and arrays. A container met again in the same push (shared, or a cycle of
// host values) becomes the same table, so what crosses is as big as what the host holds.
class ToLua {
 public:
  ToLua(State& s, lua_State* L, int memoSlot, const void* root)
      : s_(s), L_(L), memoSlot_(memoSlot), root_(root) {}

  void value(const Value& v, int depth) {
    switch (v.kind()) {
      case Kind::Record:
      case Kind::Array: container(v, depth); return;
      default: push(s_, L_, v);
    }
  }

  void container(const Value& v, int depth) {
    if (depth >= kMaxDepth) throw Error("Value nesting too deep to cross to Lua");
    checkStack(L_, 6);
    const void* key = v.identity();
    if (depth > 0) {
      memo();
      if (lua_rawgetp(L_, memoSlot_, key) == LUA_TTABLE) return;
      lua_pop(L_, 1);
    }
    if (v.isRecord()) {
      const Record& r = *v.record();
      lua_createtable(L_, 0, static_cast<int>(std::min<size_t>(r.size(), 1 << 24)));
      remember(key, depth);
      for (const auto& [name, item] : r) {
        lua_pushlstring(L_, name.data(), name.size());
        value(item, depth + 1);
        lua_rawset(L_, -3);
      }
    } else {
      const Array& a = *v.array();
      lua_createtable(L_, static_cast<int>(std::min<size_t>(a.size(), 1 << 24)), 0);
      pushArrayMeta(s_, L_);
      lua_setmetatable(L_, -2);
      remember(key, depth);
      lua_Integer i = 1;
      for (const Value& item : a) {
        value(item, depth + 1);
        lua_rawseti(L_, -2, i++);
      }
    }
  }

 private:
  // The memo table is made when the first nested container is met; the root, already built
  // right above the slot, goes in first.
  void memo() {
    if (memoReady_) return;
    lua_createtable(L_, 0, 4);
    lua_pushvalue(L_, memoSlot_ + 1);
    lua_rawsetp(L_, -2, root_);
    lua_replace(L_, memoSlot_);
    memoReady_ = true;
  }
  void remember(const void* key, int depth) {
    if (depth == 0) return;
    lua_pushvalue(L_, -1);
    lua_rawsetp(L_, memoSlot_, key);
  }

  State& s_;
  lua_State* L_;
  int memoSlot_;
  const void* root_;
  bool memoReady_ = false;
};

// Callers leave room for one value; containers make room for their own contents.
void push(State& s, lua_State* L, const Value& v) {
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
    case Kind::Record:
    case Kind::Array: {
      checkStack(L, 8);
      lua_pushnil(L);  // the memo's slot
      int slot = lua_gettop(L);
      ToLua(s, L, slot, v.identity()).container(v, 0);
      lua_remove(L, slot);
      return;
    }
    case Kind::Bytes:
    case Kind::Object: pushObject(s, L, v.object()); return;
    case Kind::Function: pushFunction(s, L, v.function()); return;
    case Kind::Class: pushClass(s, L, v.classInfo()); return;
    case Kind::Enum: pushEnum(s, L, v.enumValue()); return;
  }
}

// ---------------------------------------------------------------------------------------
// Values crossing the boundary: Lua to host

// Member boxes name one member of one class; a member is valid for a receiver of that class
// or of a subclass (instance members), or for that class itself (statics).
bool memberFits(const Box& mb, const ClassInfo& ci, bool statics) {
  if (mb.type != Box::Type::Member) return false;
  const Member& m = *mb.member;
  if (m.isStatic != statics || !m.owner) return false;
  return statics ? m.owner == &ci : ci.isSubclassOf(*m.owner);
}

// Converts the Lua values of one call (or one result). A table met again in the same
// conversion is converted once and shared; a table met again inside itself is a cycle and
// refused.
class ToHost {
 public:
  ToHost(State& s, lua_State* L) : s_(s), L_(L) {}

  Value value(int idx, int depth = 0) {
    switch (lua_type(L_, idx)) {
      case LUA_TBOOLEAN: return static_cast<bool>(lua_toboolean(L_, idx));
      case LUA_TNUMBER:
        if (lua_isinteger(L_, idx)) return static_cast<int64_t>(lua_tointeger(L_, idx));
        return static_cast<double>(lua_tonumber(L_, idx));
      case LUA_TSTRING: {
        size_t len;
        const char* str = lua_tolstring(L_, idx, &len);
        return Value(std::string_view(str, len));
      }
      case LUA_TUSERDATA: return userdata(idx);
      case LUA_TFUNCTION: return function(idx);
      case LUA_TTABLE: return table(lua_absindex(L_, idx), depth);
      default: return {};  // nil, light userdata, threads
    }
  }

 private:
  Value userdata(int idx) {
    Box* box = toBox(L_, idx);
    if (!box) return {};
    switch (box->type) {
      case Box::Type::Object:
        if (box->isBytes) return std::static_pointer_cast<Bytes>(box->object);
        return ownedObject(*box);
      case Box::Type::Class: return box->cls;
      case Box::Type::Function: return box->function;
      case Box::Type::Enum: return box->enumValue;
      case Box::Type::Dead: throw Error(kDisposed);
      case Box::Type::Member: return {};
    }
    return {};
  }

  // The host function behind one of our closures, checked as a call would check it; null
  // when it is not one (or no longer a sound one).
  Value ownClosure(int idx, lua_CFunction cf) {
    StackGuard guard(L_);
    lua_getupvalue(L_, idx, 1);
    Box* first = toBox(L_, -1);
    if (cf == hostCall) {
      return first && first->type == Box::Type::Function ? Value(first->function) : Value();
    }
    lua_getupvalue(L_, idx, 2);
    Box* second = toBox(L_, -1);
    if (!first || !second) return {};
    if (cf == staticCall) {
      if (second->type != Box::Type::Class || !memberFits(*first, *second->cls, true)) return {};
      return bindStatic(*first->member);
    }
    if (second->type != Box::Type::Object || !memberFits(*first, second->object->classInfo(), false)) return {};
    return bindMethod(ownedObject(*second), *first->member);
  }

  Value function(int idx) {
    lua_CFunction cf = lua_tocfunction(L_, idx);
    if (cf == hostCall || cf == methodCall || cf == staticCall) {
      Value own = ownClosure(idx, cf);
      if (!own.isNull()) return own;
    }
    const void* target = lua_topointer(L_, idx);
    auto it = s_.functions.find(target);
    if (it != s_.functions.end()) {
      if (auto alive = it->second.lock()) return alive;
    }
    if (!s_.quarn) return {};
    lua_pushvalue(L_, idx);
    int ref = luaL_ref(L_, LUA_REGISTRYINDEX);
    auto refObject = std::make_shared<Ref>(std::static_pointer_cast<State>(s_.shared_from_this()),
                                           ref, target);
    Value made = s_.quarn->call(std::span<const Value>(std::array<Value, 1>{Value(refObject)}));
    if (auto f = made.function()) {
      if (s_.functions.size() >= s_.functionsPruneAt) {
        std::erase_if(s_.functions, [](const auto& e) { return e.second.expired(); });
        s_.functionsPruneAt = std::max<size_t>(64, s_.functions.size() * 2);
      }
      s_.functions[target] = f;
    }
    return made;
  }

  Value table(int idx, int depth) {
    if (depth >= kMaxDepth) throw Error("Table nesting too deep to cross to the host");
    const void* key = lua_topointer(L_, idx);
    if (std::find(open_.begin(), open_.end(), key) != open_.end()) {
      throw Error("Table cycle cannot cross to the host");
    }
    if (done_) {
      auto it = done_->find(key);
      if (it != done_->end()) return it->second;
    }
    checkStack(L_, 6);
    open_.push_back(key);
    Value result = build(idx, depth);
    open_.pop_back();
    if (depth > 0 || done_) {
      if (!done_) done_ = std::make_unique<std::unordered_map<const void*, Value>>();
      done_->emplace(key, result);
    }
    return result;
  }

  Value build(int idx, int depth) {
    lua_Unsigned n = lua_rawlen(L_, idx);
    lua_Unsigned count = 0;
    bool sequence = true;
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      ++count;
      if (sequence) {
        int isInt = 0;
        lua_Integer k = lua_tointegerx(L_, -2, &isInt);
        if (!isInt || lua_type(L_, -2) != LUA_TNUMBER || k < 1 || static_cast<lua_Unsigned>(k) > n) {
          sequence = false;
        }
      }
      lua_pop(L_, 1);
    }
    if (sequence && count == n) {
      auto a = std::make_shared<Array>();
      a->items().reserve(n);
      for (lua_Unsigned i = 1; i <= n; ++i) {
        lua_rawgeti(L_, idx, static_cast<lua_Integer>(i));
        a->push(value(-1, depth + 1));
        lua_pop(L_, 1);
      }
      return a;
    }
    auto r = std::make_shared<Record>();
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      int kt = lua_type(L_, -2);
      if (kt == LUA_TSTRING || kt == LUA_TNUMBER) {
        // Convert a copy of the key: converting the key itself would confuse lua_next.
        lua_pushvalue(L_, -2);
        size_t len;
        const char* name = lua_tolstring(L_, -1, &len);
        std::string field(name, len);
        lua_pop(L_, 1);
        r->set(field, value(-1, depth + 1));
      }
      lua_pop(L_, 1);
    }
    return r;
  }

  State& s_;
  lua_State* L_;
  std::vector<const void*> open_;  // the tables being converted, outermost first
  std::unique_ptr<std::unordered_map<const void*, Value>> done_;
};

Value toValue(State& s, lua_State* L, int idx) { return ToHost(s, L).value(idx); }

// Walks a script's table into a sink on the stack of the call that passed it, telling arrays
// from records as ToHost does and with its limits: a table met again inside itself is refused,
// and so is nesting deeper than kMaxDepth. A table met twice elsewhere is walked twice, as a
// writer of text would write it twice anyway. Values that are no table, number, string or
// boolean cross as ToHost converts them.
class TableWalker {
 public:
  TableWalker(State& s, lua_State* L, ValueSink& sink) : s_(s), L_(L), sink_(sink) {}

  void table(int idx, int depth) {
    if (depth >= kMaxDepth) throw Error("Table nesting too deep to cross to the host");
    const void* key = lua_topointer(L_, idx);
    if (std::find(open_.begin(), open_.end(), key) != open_.end()) {
      throw Error("Table cycle cannot cross to the host");
    }
    checkStack(L_, 6);
    open_.push_back(key);
    lua_Unsigned n = 0;
    if (isSequence(idx, n)) {
      sink_.startArray();
      for (lua_Unsigned i = 1; i <= n; ++i) {
        lua_rawgeti(L_, idx, static_cast<lua_Integer>(i));
        value(lua_gettop(L_), depth + 1);
        lua_pop(L_, 1);
      }
      sink_.endArray();
    } else {
      sink_.startRecord();
      lua_pushnil(L_);
      while (lua_next(L_, idx)) {
        int kt = lua_type(L_, -2);
        size_t len;
        if (kt == LUA_TSTRING) {
          const char* name = lua_tolstring(L_, -2, &len);
          sink_.key(std::string_view(name, len));
          value(lua_gettop(L_), depth + 1);
        } else if (kt == LUA_TNUMBER) {
          // Convert a copy of the key: converting the key itself would confuse lua_next.
          lua_pushvalue(L_, -2);
          const char* name = lua_tolstring(L_, -1, &len);
          sink_.key(std::string_view(name, len));
          value(lua_gettop(L_) - 1, depth + 1);
          lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
      }
      sink_.endRecord();
    }
    open_.pop_back();
  }

 private:
  void value(int idx, int depth) {
    switch (lua_type(L_, idx)) {
      case LUA_TNIL: sink_.null(); return;
      case LUA_TBOOLEAN: sink_.boolean(lua_toboolean(L_, idx)); return;
      case LUA_TNUMBER:
        if (lua_isinteger(L_, idx)) {
          sink_.integer(lua_tointeger(L_, idx));
        } else {
          sink_.number(lua_tonumber(L_, idx));
        }
        return;
      case LUA_TSTRING: {
        size_t len;
        const char* str = lua_tolstring(L_, idx, &len);
        sink_.string(std::string_view(str, len));
        return;
      }
      case LUA_TTABLE: table(idx, depth); return;
      default:
        if (!convert_) convert_.emplace(s_, L_);
        sink_.hostValue(convert_->value(idx));
    }
  }

  // Whether the table's keys are exactly 1..n, n being its length: then it is an array.
  bool isSequence(int idx, lua_Unsigned& n) {
    n = lua_rawlen(L_, idx);
    lua_Unsigned count = 0;
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      lua_pop(L_, 1);
      int isInt = 0;
      lua_Integer k = lua_tointegerx(L_, -1, &isInt);
      if (!isInt || lua_type(L_, -1) != LUA_TNUMBER || k < 1 || static_cast<lua_Unsigned>(k) > n) {
        lua_pop(L_, 1);
        return false;
      }
      ++count;
    }
    return count == n;
  }

  State& s_;
  lua_State* L_;
  ValueSink& sink_;
  std::vector<const void*> open_;  // the tables being walked, outermost first
  std::optional<ToHost> convert_;
};

// A table argument of a method that reads tables in place. It is read on the calling thread's
// stack, so only during the call: the call's end expires it, and a source kept past that
// refuses to be read.
class TableSource final : public ValueSource {
 public:
  TableSource(State& s, lua_State* L, int idx) : s_(&s), L_(L), idx_(idx) {}
  void emit(ValueSink& sink) const override {
    check();
    TableWalker(*s_, L_, sink).table(idx_, 0);
  }
  Value value() const override {
    check();
    return ToHost(*s_, L_).value(idx_);
  }
  void expire() { s_ = nullptr; }

 private:
  void check() const {
    if (!s_) throw Error("A Lua table argument can be read only during the call it was passed to");
  }
  State* s_;
  lua_State* L_;
  int idx_;
};

// ---------------------------------------------------------------------------------------
// C functions handed to Lua

// A host error as a Lua error: a message gets the position of the calling Lua line, as Lua's
// own library errors have it.
void pushHostError(State& s, lua_State* L, const Value& value) {
  if (value.isString()) {
    luaL_where(L, 1);
    const std::string& text = value.str();
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
    return;
  }
  push(s, L, value);
}

// Runs `body` (which returns the number of results it pushed) as the innermost host call, and
// turns a C++ exception into a Lua error raised after every C++ scope has been left.
template <class F>
int guarded(lua_State* L, F&& body) {
  State& s = *stateOf(L);
  lua_State* outer = s.active;
  s.active = L;
  int results = 0;
  bool failed = false;
  try {
    results = body(s);
  } catch (const LuaError& e) {
    failed = true;
    lua_pushstring(L, e.what());
  } catch (const Error& e) {
    failed = true;
    try {
      pushHostError(s, L, e.value());
    } catch (...) {
      lua_pushstring(L, e.what());
    }
  } catch (const std::exception& e) {
    failed = true;
    luaL_where(L, 1);
    lua_pushstring(L, e.what());
    lua_concat(L, 2);
  } catch (...) {
    failed = true;
    lua_pushliteral(L, "Unknown host error");
  }
  s.active = outer;
  if (failed) return lua_error(L);
  return results;
}

// Constructs the value at `idx` in `slot` when it is a number, string, boolean or nil: the
// arguments of most calls, converted without a conversion context.
inline bool scalarArg(lua_State* L, int idx, void* slot) {
  if (lua_isinteger(L, idx)) {
    new (slot) Value(static_cast<int64_t>(lua_tointeger(L, idx)));
    return true;
  }
  switch (lua_type(L, idx)) {
    case LUA_TNUMBER: new (slot) Value(static_cast<double>(lua_tonumber(L, idx))); return true;
    case LUA_TSTRING: {
      size_t len;
      const char* str = lua_tolstring(L, idx, &len);
      new (slot) Value(std::string_view(str, len));
      return true;
    }
    case LUA_TBOOLEAN: new (slot) Value(static_cast<bool>(lua_toboolean(L, idx))); return true;
    case LUA_TNIL: new (slot) Value(); return true;
    default: return false;
  }
}

// Converts the Lua arguments from `first` on and calls `f` with them.
template <class F>
Value callWithArgs(State& s, lua_State* L, int first, F&& f) {
  int n = lua_gettop(L) - first + 1;
  if (n < 0) n = 0;
  std::optional<ToHost> convert;
  if (n <= 8) {
    // Only the arguments given are constructed: this is the hot path of every host call.
    struct Frame {
      alignas(Value) unsigned char storage[8 * sizeof(Value)];
      int count = 0;
      Value* values() { return std::launder(reinterpret_cast<Value*>(storage)); }
      ~Frame() {
        // Numbers, booleans and nil own nothing: no destructor to visit.
        for (int i = 0; i < count; ++i) {
          if (values()[i].kind() > Kind::Float) values()[i].~Value();
        }
      }
    } frame;
    for (int i = 0; i < n; ++i) {
      void* slot = frame.storage + i * sizeof(Value);
      if (!scalarArg(L, first + i, slot)) {
        if (!convert) convert.emplace(s, L);
        new (slot) Value(convert->value(first + i));
      }
      ++frame.count;
    }
    return f(Args(frame.values(), static_cast<size_t>(n)));
  }
  convert.emplace(s, L);
  std::vector<Value> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(convert->value(first + i));
  return f(Args(args));
}

// As callWithArgs, for methods that read tables in place: each table argument goes as a
// TableSource over its stack slot, which expires when the call returns (or throws).
template <class F>
Value callReadingTablesInPlace(State& s, lua_State* L, int first, F&& f) {
  int n = std::max(lua_gettop(L) - first + 1, 0);
  struct Sources {
    std::vector<std::shared_ptr<TableSource>> made;
    ~Sources() {
      for (auto& t : made) t->expire();
    }
  } sources;
  std::optional<ToHost> convert;
  std::vector<Value> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    int idx = first + i;
    if (lua_type(L, idx) == LUA_TTABLE) {
      sources.made.push_back(std::make_shared<TableSource>(s, L, idx));
      args.emplace_back(sources.made.back());
    } else {
      if (!convert) convert.emplace(s, L);
      args.push_back(convert->value(idx));
    }
  }
  return f(Args(args));
}

// Pushes a call's result: numbers inline, the rest through push.
inline void pushResult(State& s, lua_State* L, const Value& v) {
  switch (v.kind()) {
    case Kind::Int: lua_pushinteger(L, v.intValue()); return;
    case Kind::Float: lua_pushnumber(L, v.floatValue()); return;
    case Kind::Null: lua_pushnil(L); return;
    default: push(s, L, v);
  }
}

// Reads the arguments of an unboxed call into `out`: false when their number is not the
// parameters' number or one is not of its parameter's type exactly (those take the general
// path, which converts them).
inline bool scalarArgs(lua_State* L, const ScalarEntry& e, Scalar* out) {
  if (lua_gettop(L) != e.count) return false;
  for (int i = 0; i < e.count; ++i) {
    switch (e.params[i]) {
      case ScalarType::Int:
        if (!lua_isinteger(L, i + 1)) return false;
        out[i].i = lua_tointegerx(L, i + 1, nullptr);
        break;
      case ScalarType::Float:
        if (lua_type(L, i + 1) != LUA_TNUMBER) return false;
        out[i].d = lua_tonumberx(L, i + 1, nullptr);
        break;
      case ScalarType::Bool:
        if (lua_type(L, i + 1) != LUA_TBOOLEAN) return false;
        out[i].b = lua_toboolean(L, i + 1);
        break;
      case ScalarType::None: return false;
    }
  }
  return true;
}

inline void pushScalar(lua_State* L, ScalarType type, const Scalar& v) {
  switch (type) {
    case ScalarType::Int: lua_pushinteger(L, v.i); return;
    case ScalarType::Float: lua_pushnumber(L, v.d); return;
    case ScalarType::Bool: lua_pushboolean(L, v.b); return;
    case ScalarType::None: lua_pushnil(L); return;
  }
}

// The function box of a host function's closure. Until a script replaces an upvalue of one of
// our closures it is the box the closure was made with, a full userdata of ours, and only its
// type is read (a box finalized while a closure lived on is dead); after that it is checked as
// anything else a script hands over.
inline const Box& functionBox(const State& s, lua_State* L) {
  if (s.upvaluesReplaced) return expectBox(L, lua_upvalueindex(1), Box::Type::Function);
  const auto* box = static_cast<const Box*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (box->type != Box::Type::Function) refuse(box);
  return *box;
}

// A host function's call with its arguments converted to values. Out of line, so that the
// unboxed path of hostCall keeps a small frame.
[[gnu::noinline]] int boxedCall(State& s, lua_State* L, Function* f) {
  pushResult(s, L, callWithArgs(s, L, 1, [f](Args args) { return f->call(args); }));
  return 1;
}

int hostCall(lua_State* L) {
  return guarded(L, [L](State& s) {
    const Box& box = functionBox(s, L);
    Function* f = box.function.get();
    if (const ScalarEntry* e = box.scalar) {
      Scalar args[ScalarEntry::kMaxParams];
      if (scalarArgs(L, *e, args)) {
        pushScalar(L, e->result, e->call(*f, args));
        return 1;
      }
    }
    return boxedCall(s, L, f);
  });
}

// The member box of a member closure: a method of the right kind.
const Member& expectMethod(lua_State* L, int idx, bool statics) {
  Box& mb = expectBox(L, idx, Box::Type::Member);
  const Member& m = *mb.member;
  if (m.kind != Member::Kind::Method || m.isStatic != statics || !m.call) throw Error(kNotHost);
  return m;
}

void checkReceiver(const Object& obj, const Member& m) {
  const ClassInfo& ci = obj.classInfo();
  if (!m.owner || !ci.isSubclassOf(*m.owner)) {
    throw Error((m.owner ? m.owner->name() : std::string("?")) + " expected, got " + ci.name());
  }
}

// The member named by the key at `keyIdx`, through the per-class cache at `cacheIdx` (name ->
// member box, or false for a name the class does not have); the member box is left on top of
// the stack. Null, and nothing pushed, for a name the class does not have.
Box* findMember(lua_State* L, int cacheIdx, int keyIdx, const ClassInfo& ci, bool statics) {
  if (lua_type(L, cacheIdx) != LUA_TTABLE) throw Error(kNotHost);
  lua_pushvalue(L, keyIdx);
  int t = lua_rawget(L, cacheIdx);
  if (t == LUA_TUSERDATA) {
    Box* mb = toBox(L, -1);
    if (mb && memberFits(*mb, ci, statics)) return mb;
  }
  lua_pop(L, 1);
  if (t == LUA_TBOOLEAN || lua_type(L, keyIdx) != LUA_TSTRING) return nullptr;
  size_t len;
  const char* key = lua_tolstring(L, keyIdx, &len);
  std::string_view name(key, len);
  const Member* m = statics ? ci.findStatic(name) : ci.findMember(name);
  lua_pushvalue(L, keyIdx);
  if (!m) {
    lua_pushboolean(L, 0);
    lua_rawset(L, cacheIdx);
    return nullptr;
  }
  Box* mb = newBox(L, Box::Type::Member, 0);
  mb->member = m;
  lua_pushvalue(L, -1);
  lua_insert(L, -3);  // key, box -> box, key, box
  lua_rawset(L, cacheIdx);
  if (!memberFits(*mb, ci, statics)) throw Error(kNotHost);
  return mb;
}

// The member of the function at `idx` when it is one of our `call` closures bound to the value
// at index 1; null otherwise. A script can replace a user value through the debug library (with
// a library function, another object's closures, or a table of them), so what is kept there is
// trusted only after this check.
const Member* boundMember(lua_State* L, int idx, lua_CFunction call) {
  if (lua_tocfunction(L, idx) != call || !lua_getupvalue(L, idx, 2)) return nullptr;
  bool bound = lua_rawequal(L, -1, 1);
  lua_pop(L, 1);
  if (!bound || !lua_getupvalue(L, idx, 1)) return nullptr;
  const Box* mb = toBox(L, -1);
  const Member* m = mb && mb->type == Box::Type::Member ? mb->member : nullptr;
  lua_pop(L, 1);
  return m;
}

// With the member box on top: replaces it by the member's closure bound to the value at index
// 1, kept in that value's user value so that reading the same method twice gives the same
// function. Most objects have one method read from them (often once): the first closure is the
// user value itself, and a table of closures by member replaces it when a second one is read.
void pushMethodClosure(lua_State* L, lua_CFunction call) {
  const Member* m = toBox(L, -1)->member;
  int kept = lua_getiuservalue(L, 1, 1);
  if (kept == LUA_TFUNCTION) {
    const Member* first = boundMember(L, -1, call);
    if (first == m) {
      lua_replace(L, -2);
      return;
    }
    if (first) {
      lua_createtable(L, 0, 4);
      lua_pushvalue(L, -2);
      lua_rawsetp(L, -2, first);
      lua_remove(L, -2);
      lua_pushvalue(L, -1);
      lua_setiuservalue(L, 1, 1);
      kept = LUA_TTABLE;
    }
  }
  if (kept != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, call, 2);
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, 1, 1);
    return;
  }
  // member box, table: the table's entry for this member when it is ours, else a new closure
  // that replaces it.
  if (lua_rawgetp(L, -1, m) != LUA_TFUNCTION || boundMember(L, -1, call) != m) {
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, call, 2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, m);
  }
  lua_replace(L, -3);
  lua_pop(L, 1);
}

int objectIndex(lua_State* L) {
  return guarded(L, [L](State& s) {
    Object& obj = *expectBox(L, 1, Box::Type::Object).object;
    Box* mb = findMember(L, lua_upvalueindex(1), 2, obj.classInfo(), false);
    if (!mb) {
      if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
      } else {
        push(s, L, obj.get(lua_tostring(L, 2)));  // fields the object itself keeps
      }
      return 1;
    }
    const Member& m = *mb->member;
    if (m.kind == Member::Kind::Method) {
      pushMethodClosure(L, methodCall);
    } else {
      lua_pop(L, 1);
      if (!m.get) throw Error(kNotHost);
      push(s, L, m.get(&obj));
    }
    return 1;
  });
}

int objectNewIndex(lua_State* L) {
  return guarded(L, [L](State& s) {
    Object& obj = *expectBox(L, 1, Box::Type::Object).object;
    if (lua_type(L, 2) != LUA_TSTRING) throw Error("Field names of host objects are strings");
    Box* mb = findMember(L, lua_upvalueindex(1), 2, obj.classInfo(), false);
    Value value = toValue(s, L, 3);
    if (!mb) {
      obj.set(lua_tostring(L, 2), value);
      return 0;
    }
    const Member& m = *mb->member;
    if (m.kind == Member::Kind::Method || !m.set) {
      throw Error("Field " + m.name + " of " + obj.classInfo().name() + " is read-only");
    }
    m.set(&obj, value);
    return 0;
  });
}

int methodCall(lua_State* L) {
  return guarded(L, [L](State& s) {
    const Member& m = expectMethod(L, lua_upvalueindex(1), false);
    Object* obj = expectBox(L, lua_upvalueindex(2), Box::Type::Object).object.get();
    checkReceiver(*obj, m);
    // obj:m(...) passes the object first; obj.m(...) does not.
    int first = lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(2)) ? 2 : 1;
    auto call = [&m, obj](Args args) { return m.call(obj, args); };
    pushResult(s, L, m.readsTablesInPlace ? callReadingTablesInPlace(s, L, first, call)
                                          : callWithArgs(s, L, first, call));
    return 1;
  });
}

int classIndex(lua_State* L) {
  return guarded(L, [L](State& s) {
    const ClassInfo& ci = *expectBox(L, 1, Box::Type::Class).cls;
    Box* mb = findMember(L, lua_upvalueindex(1), 2, ci, true);
    if (!mb) {
      lua_pushnil(L);
    } else if (mb->member->kind == Member::Kind::Method) {
      pushMethodClosure(L, staticCall);
    } else {
      const Member& m = *mb->member;
      lua_pop(L, 1);
      if (!m.get) throw Error(kNotHost);
      push(s, L, m.get(nullptr));
    }
    return 1;
  });
}

int classNewIndex(lua_State* L) {
  return guarded(L, [L](State& s) {
    const ClassInfo& ci = *expectBox(L, 1, Box::Type::Class).cls;
    if (lua_type(L, 2) != LUA_TSTRING) throw Error("Field names of host classes are strings");
    ci.setStatic(lua_tostring(L, 2), toValue(s, L, 3));
    return 0;
  });
}

int staticCall(lua_State* L) {
  return guarded(L, [L](State& s) {
    const Member& m = expectMethod(L, lua_upvalueindex(1), true);
    expectBox(L, lua_upvalueindex(2), Box::Type::Class);
    int first = lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(2)) ? 2 : 1;
    auto call = [&m](Args args) { return m.call(nullptr, args); };
    Value result = m.readsTablesInPlace ? callReadingTablesInPlace(s, L, first, call)
                                        : callWithArgs(s, L, first, call);
    push(s, L, result);
    return 1;
  });
}

// The lazy record behind the lazy table at index 1, or null once the table is filled (or for
// a table that is no lazy table at all).
std::shared_ptr<LazyRecord> lazySource(State& s, lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE) throw Error("table expected");
  lua_rawgeti(L, LUA_REGISTRYINDEX, s.lazySourceRef);
  lua_pushvalue(L, 1);
  lua_rawget(L, -2);
  Box* box = toBox(L, -1);
  lua_pop(L, 2);
  if (!box || box->type != Box::Type::Object) return nullptr;
  return std::dynamic_pointer_cast<LazyRecord>(box->object);
}

// Pushes the set of keys that the lazy table at index 1 has filled one by one (made when
// `create`), or nil.
void pushFilled(State& s, lua_State* L, bool create) {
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
void materialize(State& s, lua_State* L) {
  if (auto lazy = lazySource(s, L)) {
    RecordPtr record = lazy->record();
    checkStack(L, 8);
    pushFilled(s, L, false);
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
      push(s, L, value);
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
  return guarded(L, [L](State& s) {
    std::shared_ptr<LazyRecord> lazy = lua_type(L, 2) == LUA_TSTRING ? lazySource(s, L) : nullptr;
    if (!lazy) {
      materialize(s, L);
      lua_pushvalue(L, 2);
      lua_rawget(L, 1);
      return 1;
    }
    RecordPtr record = lazy->record();
    checkStack(L, 6);
    pushFilled(s, L, true);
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
    push(s, L, *value);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
  });
}

int lazyNewIndex(lua_State* L) {
  return guarded(L, [L](State& s) {
    materialize(s, L);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
  });
}

// `next` as the VM has it, whatever the script did to the global of that name.
int rawNext(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int lazyPairs(lua_State* L) {
  return guarded(L, [L](State& s) {
    materialize(s, L);
    lua_pushcfunction(L, rawNext);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
  });
}

int lazyLen(lua_State* L) {
  return guarded(L, [L](State& s) {
    materialize(s, L);
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
    return 1;
  });
}

// Whether the identity cache still holds this box (at index 1): then the collector is not
// finalizing it (it clears weak values first), and the call came from a script.
bool stillCached(State& s, lua_State* L, const Box& box) {
  const void* key = identityOf(box);
  if (!key || lua_rawgeti(L, LUA_REGISTRYINDEX, s.cacheRef) != LUA_TTABLE) {
    lua_pop(L, 1);
    return false;
  }
  lua_rawgeti(L, -1, cacheKey(key));
  bool cached = lua_rawequal(L, -1, 1);
  if (!cached && box.type == Box::Type::Function && lua_tocfunction(L, -1) == hostCall) {
    lua_getupvalue(L, -1, 1);
    cached = lua_rawequal(L, -1, 1);
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  return cached;
}

// The finalizer of boxes: releases the host value and leaves the box dead, so that a box kept
// alive past its finalizer (by another finalizer, say) is refused from then on. Called by a
// script on a box still in use, it does nothing: the host value is not the script's to end.
int boxGc(lua_State* L) {
  Box* box = toBox(L, 1);
  if (!box || box->type == Box::Type::Dead || box->type == Box::Type::Member) return 0;
  State& s = *stateOf(L);
  if (!s.closing && stillCached(s, L, *box)) return 0;
  lua_State* outer = s.active;
  s.active = L;
  box->type = Box::Type::Dead;
  try {
    // Host destructors do not raise; the moves make sure the box is empty whatever they do.
    ObjectPtr object = std::move(box->object);
    FunctionPtr function = std::move(box->function);
    EnumPtr enumValue = std::move(box->enumValue);
  } catch (...) {
  }
  box->cls = nullptr;
  s.active = outer;
  return 0;
}

int boxToString(lua_State* L) {
  return guarded(L, [L](State&) {
    Box* box = toBox(L, 1);
    std::string text = "?";
    if (box) {
      switch (box->type) {
        case Box::Type::Object:
          checkOwner(*box);
          text = box->object->toString();
          break;
        case Box::Type::Class: text = box->cls->name(); break;
        case Box::Type::Function: text = "<function>"; break;
        case Box::Type::Enum: text = Value(box->enumValue).toString(); break;
        case Box::Type::Member: text = "<member " + box->member->name + ">"; break;
        case Box::Type::Dead: text = "<disposed>"; break;
      }
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

// ---------------------------------------------------------------------------------------
// Coroutines: resume and wrap as Lua's own, but the running coroutines are known to the state,
// so that blocking it stops them too (a hook is per thread).

int resumeTracked(lua_State* L, lua_State* co, int narg) {
  State& s = *stateOf(L);
  if (!lua_checkstack(co, narg)) {
    lua_pushliteral(L, "too many arguments to resume");
    return -1;
  }
  {
    std::lock_guard lock(s.resumedMutex);
    if (s.resumedCount >= kMaxResumeDepth) {
      lua_pushliteral(L, "C stack overflow");
      return -1;
    }
    s.resumed[s.resumedCount++] = co;
    if (s.blocked) installStopHook(co);
  }
  lua_xmove(L, co, narg);
  int nres = 0;
  int status = lua_resume(co, L, narg, &nres);
  {
    std::lock_guard lock(s.resumedMutex);
    --s.resumedCount;
  }
  if (status == LUA_OK || status == LUA_YIELD) {
    if (!lua_checkstack(L, nres + 1)) {
      lua_pop(co, nres);
      lua_pushliteral(L, "too many results to resume");
      return -1;
    }
    lua_xmove(co, L, nres);
    return nres;
  }
  lua_xmove(co, L, 1);
  return -1;
}

int coResume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argexpected(L, co, 1, "thread");
  int r = resumeTracked(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  lua_insert(L, -(r + 1));
  return r + 1;
}

int wrapCall(lua_State* L) {
  if (lua_type(L, lua_upvalueindex(1)) != LUA_TTHREAD) return luaL_error(L, "coroutine expected");
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = resumeTracked(L, co, lua_gettop(L));
  if (r >= 0) return r;
  int status = lua_status(co);
  if (status != LUA_OK && status != LUA_YIELD) {
#if LUA_VERSION_RELEASE_NUM >= 50406
    status = lua_closethread(co, L);
#else
    status = lua_resetthread(co);
#endif
    lua_xmove(co, L, 1);
  }
  if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int coWrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);
  lua_pushcclosure(L, wrapCall, 1);
  return 1;
}

// The C functions whose upvalues a script may change: each checks them on every call.
bool checksUpvalues(lua_CFunction f) {
  return f == hostCall || f == methodCall || f == staticCall || f == objectIndex ||
         f == objectNewIndex || f == classIndex || f == classNewIndex || f == wrapCall ||
         isArrayIndex(f) || isTextOnlySearcher(f);
}

void hookChanged(lua_State* thread) {
  if (stateOf(thread)->blocked) installStopHook(thread);
}

// The second user value of an object box that its owner keeps alive holds the owner's box.
bool keepsUserValue(lua_State* L, int idx, int n) {
  const Box* box = toBox(L, idx);
  return n == 2 && box && box->type == Box::Type::Object && box->owner;
}

void upvalueReplaced(lua_State* L) { stateOf(L)->upvaluesReplaced = true; }

// An error that ends the outermost entry goes to the state's error handler, for the script's
// author to read: it gets the stack traceback of where it was raised. One inside a nested entry
// goes on to Lua code that may catch it, and keeps the message alone.
int messageHandler(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    lua_tostring(L, 1);
  } else if (!luaL_callmeta(L, 1, "__tostring") || lua_type(L, -1) != LUA_TSTRING) {
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  State* s = stateOf(L);
  if (s && s->depth <= 1 && !s->blocked && lua_checkstack(L, 4)) {
    luaL_traceback(L, L, lua_tostring(L, -1), 1);
  }
  return 1;
}

// Runs `body` inside a protected call, for set-up work whose Lua API calls may raise (memory
// errors); a failure comes back as a C++ Error.
template <class F>
int protectedThunk(lua_State* L) {
  auto* body = static_cast<F*>(lua_touserdata(L, 1));
  return guarded(L, [&](State&) {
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

// What luaL_newstate gives a state made with its own allocator: a panic handler that says
// what failed, and `warn` off until a script turns it on with "@on" (then to stderr).
int panicHandler(lua_State* L) {
  const char* msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg);
  std::fflush(stderr);
  return 0;
}

void warnOff(void* ud, const char* msg, int tocont);
void warnOn(void* ud, const char* msg, int tocont);

void warnContinued(void* ud, const char* msg, int tocont) {
  std::fputs(msg, stderr);
  if (!tocont) {
    std::fputs("\n", stderr);
    std::fflush(stderr);
  }
  lua_setwarnf(static_cast<lua_State*>(ud), tocont ? warnContinued : warnOn, ud);
}

// A control message ("@on", "@off") switches warnings; true when `msg` was one.
bool warnControl(void* ud, const char* msg, int tocont) {
  if (tocont || msg[0] != '@') return false;
  if (std::strcmp(msg, "@off") == 0) lua_setwarnf(static_cast<lua_State*>(ud), warnOff, ud);
  if (std::strcmp(msg, "@on") == 0) lua_setwarnf(static_cast<lua_State*>(ud), warnOn, ud);
  return true;
}

void warnOff(void* ud, const char* msg, int tocont) { warnControl(ud, msg, tocont); }

void warnOn(void* ud, const char* msg, int tocont) {
  if (warnControl(ud, msg, tocont)) return;
  std::fputs("Lua warning: ", stderr);
  warnContinued(ud, msg, tocont);
}

// A new table whose keys or values (`mode` "k" or "v") the collector may take, kept in the
// registry under the reference returned.
int weakTableRef(lua_State* L, const char* mode) {
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, mode);
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

State::State(FunctionPtr quarnFn, FunctionPtr errorFn)
    : quarn(std::move(quarnFn)), onError(std::move(errorFn)) {
  L = lua_newstate(LuaAllocator::allocate, &allocator);
  if (!L) throw Error("Cannot create a Lua state");
  lua_atpanic(L, panicHandler);
  lua_setwarnf(L, warnOff, L);
  *static_cast<State**>(lua_getextraspace(L)) = this;
  cacheRef = weakTableRef(L, "v");
  ownersRef = weakTableRef(L, "v");
  lua_newtable(L);
  metasRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushboolean(L, 0);
  fnMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);  // made on first use
  lazySourceRef = weakTableRef(L, "k");
  lazyFilledRef = weakTableRef(L, "k");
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
  closing = true;
  installStopHook(L);
  // Finalizers that run during the close still allocate: they get fresh slab space, and what
  // the close frees is not put back block by block.
  allocator.releaseInBulk();
  lua_close(L);
  L = nullptr;
}

void State::drainUnrefs(lua_State* on) {
  std::vector<int> refs;
  {
    std::lock_guard lock(unrefMutex);
    refs.swap(pendingUnrefs);
  }
  if (L) {
    for (int r : refs) luaL_unref(on, LUA_REGISTRYINDEX, r);
  }
}

// Host objects are small to Lua's collector (a box), and a box's finalizer keeps it for one
// collection more than the collector's pacing expects: left alone, a script that makes and
// drops many host objects grows without bound. So each new box tells the collector what it
// holds (the host object's size, and its own size once more) as a step of that many bytes.
void State::chargeHostMemory(lua_State* on, size_t bytes) {
  hostBytes += bytes;
  if (hostBytes < kGcStepBytes) return;
  int kilobytes = static_cast<int>(std::min<size_t>(hostBytes / 1024, 1 << 20));
  hostBytes = 0;
  if (lua_gc(on, LUA_GCISRUNNING)) lua_gc(on, LUA_GCSTEP, kilobytes);
}

std::shared_ptr<State> stateFrom(const Value& handle) { return handle.as<State>(); }

// Reports a Lua error of a call or chunk. Inside a nested entry (Lua called the host, which
// called Lua again) the error goes on as a host error, so that the outer Lua code can catch it;
// at the outermost entry it goes to the state's error handler.
void reportError(State& s, const std::string& message) {
  if (s.blocked) return;
  if (s.depth > 1) throw LuaError(message);
  if (!s.onError) return;
  try {
    s.onError->call(std::span<const Value>(std::array<Value, 1>{Value(message)}));
  } catch (const std::exception& e) {
    BRINDLE_TRACE(kTraceClass, std::string("Error handler failed: ") + e.what());
  }
}

// Calls the function below `nargs` arguments on top of the stack, protected; the first result
// or null.
Value protectedCall(State& s, lua_State* L, int nargs) {
  int fnIndex = lua_gettop(L) - nargs;
  lua_pushcfunction(L, messageHandler);
  lua_insert(L, fnIndex);
  int status = lua_pcall(L, nargs, 1, fnIndex);
  if (status == LUA_OK) return toValue(s, L, -1);
  size_t len = 0;
  const char* msg = lua_tolstring(L, -1, &len);
  std::string message = msg ? std::string(msg, len) : std::string("Lua error");
  lua_settop(L, fnIndex - 1);
  reportError(s, message);
  return {};
}

Value pushArgsAndCall(State& s, lua_State* L, const Value& args) {
  int n = 0;
  if (auto a = args.array()) {
    checkStack(L, static_cast<int>(a->size()) + 4);
    for (const Value& v : *a) {
      push(s, L, v);
      ++n;
    }
  } else if (!args.isNull()) {
    push(s, L, args);
    n = 1;
  }
  return protectedCall(s, L, n);
}

// What the state changes in a library it has just opened (the library's table on top).
void adaptLibrary(lua_State* L, const char* name) {
  if (std::strcmp(name, "base") == 0) {
    installTextOnlyLoaders(L);
  } else if (std::strcmp(name, "package") == 0) {
    installTextOnlySearcher(L);
  } else if (std::strcmp(name, "debug") == 0) {
    static const DebugPolicy policy{checksUpvalues, hookChanged, upvalueReplaced, keepsUserValue};
    guardDebugLibrary(L, policy);
  } else if (std::strcmp(name, "coroutine") == 0) {
    lua_pushcfunction(L, coResume);
    lua_setfield(L, -2, "resume");
    lua_pushcfunction(L, coWrap);
    lua_setfield(L, -2, "wrap");
  }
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

StandardLibraries* librariesOf(lua_State* L) { return &stateOf(L)->libraries; }

Value luaLoadLibs(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  // The names are read in place: the list is the same few names for every state.
  constexpr size_t kMaxNames = 32;
  std::array<const char*, kMaxNames> names{};
  int count = 0;
  auto list = arg<Value>(a, 1).array();
  if (!list) throw Error("A list of Lua library names expected");
  if (list->size() > kMaxNames) throw Error("Too many Lua libraries");
  for (const Value& v : *list) {
    const std::string& name = v.str();
    if (!v.isString() || !StandardLibraries::known(name.c_str())) throw Error("Unknown Lua library: " + v.toString());
    names[count++] = name.c_str();
  }
  protectedRun(entry.L(), [&] { s->libraries.open(entry.L(), names.data(), count); });
  return {};
}

Value luaLoadContext(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  RecordPtr vars = arg<RecordPtr>(a, 1);
  if (!vars) return {};
  protectedRun(entry.L(), [&] {
    lua_State* L = entry.L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    for (const auto& [name, value] : *vars) {
      lua_pushlstring(L, name.data(), name.size());
      push(*s, L, value);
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
  int load(lua_State* L, std::string_view text, const std::string& name) {
    if (text.size() > kMaxText) return luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t");
    // The key is made in a buffer of the thread's own, and the bytecode is shared, not copied:
    // every instance loads the same few chunks.
    thread_local std::string key;
    key.assign(name).push_back('\0');
    key.append(text);
    std::shared_ptr<const std::string> bytecode;
    {
      std::lock_guard lock(mutex_);
      auto it = chunks_.find(key);
      if (it != chunks_.end()) bytecode = it->second;
    }
    if (bytecode &&
        luaL_loadbufferx(L, bytecode->data(), bytecode->size(), name.c_str(), "b") == LUA_OK) {
      return LUA_OK;
    }
    int status = luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t");
    if (status != LUA_OK) return status;
    std::string dumped;
    if (lua_dump(L, writer, &dumped, 0) == 0 && !dumped.empty()) {
      // Made again: a finalizer run by the collector while the text compiled may have loaded
      // another chunk on this thread and so reused the buffer.
      std::string fullKey = name + '\0' + std::string(text);
      std::lock_guard lock(mutex_);
      if (chunks_.size() >= kMaxEntries) {
        chunks_.erase(order_.front());
        order_.erase(order_.begin());
      }
      if (chunks_.emplace(fullKey, std::make_shared<const std::string>(std::move(dumped))).second)
        order_.push_back(std::move(fullKey));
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
  std::unordered_map<std::string, std::shared_ptr<const std::string>> chunks_;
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
  const std::string& source = script.str();
  const char* text = source.data();
  size_t size = source.size();
  skipByteOrderMark(text, size);  // chunks come from files, which editors may start with one
  std::string name = chunkName.isNull() ? std::string("=(load)") : chunkName.toString();
  lua_State* L = entry.L();
  StackGuard guard(L);
  checkStack(L, 4);
  if (chunkCache().load(L, std::string_view(text, size), name) != LUA_OK) {
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "Syntax error";
    lua_pop(L, 1);
    reportError(*s, message);
    return {};
  }
  return protectedCall(*s, L, 0);
}

Value luaCallFunction(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  std::string name = arg<std::string>(a, 1);
  lua_State* L = entry.L();
  StackGuard guard(L);
  checkStack(L, 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, -2);
  lua_remove(L, -2);
  return pushArgsAndCall(*s, L, arg<Value>(a, 2));
}

Value luaCallFromPointer(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s) return {};
  auto ref = arg<Value>(a, 1).as<Ref>();
  if (!ref || ref->state.lock() != s) return {};
  Entry entry(*s);
  if (!entry.runnable()) return {};
  lua_State* L = entry.L();
  StackGuard guard(L);
  checkStack(L, 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref->ref);
  return pushArgsAndCall(*s, L, arg<Value>(a, 2));
}

Value luaBlock(Args a) {
  auto s = stateFrom(arg<Value>(a, 0));
  if (!s || s->blocked.exchange(true)) return {};
  // With no thread inside, the hook is set under the lock. A thread running in the state keeps
  // the lock; the hook is then set while it runs, which Lua allows (it is what lua.c does from
  // its interrupt handler), and its code stops at the next instruction, in the main thread and
  // in every coroutine being resumed.
  std::unique_lock lock(s->mutex, std::try_to_lock);
  if (s->L) installStopHook(s->L);
  std::lock_guard resumed(s->resumedMutex);
  for (size_t i = 0; i < s->resumedCount; ++i) installStopHook(s->resumed[i]);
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
