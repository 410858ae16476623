#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Signature.h"
#include "core/Value.h"

namespace brindle {

class Object;

// One member of a host class as scripts and the reflective calls see it. Static members get a
// null object.
struct Member {
  enum class Kind : uint8_t { Field, Property, Method };

  std::string name;
  Kind kind = Kind::Field;
  bool isStatic = false;
  std::function<Value(Object*)> get;                      // fields and properties
  std::function<void(Object*, const Value&)> set;         // empty for read-only members
  std::function<Value(Object*, Args)> call;               // methods
  // A method whose table arguments reach it as ValueSources that walk the script's table
  // where it stands, during the call, instead of as arrays and records built first: for
  // methods that read a tree once from start to end (a JSON writer).
  bool readsTablesInPlace = false;
  const ClassInfo* owner = nullptr;  // the class that declares the member
  Signature signature;  // a field's or property's type as `result`; a method's whole signature
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// What the host knows of a class: its name, its base, its constructor and its members by name.
// The lookup tables are flattened over the inheritance chain once, when the class is built.
class ClassInfo {
 public:
  using Constructor = std::function<ObjectPtr(Args)>;

  ClassInfo(std::string name, const ClassInfo* base, Constructor constructor,
            std::vector<Member> members, size_t instanceSize = 0,
            Signature constructorSignature = {});
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;
  ~ClassInfo();

  const std::string& name() const noexcept { return name_; }
  const ClassInfo* base() const noexcept { return base_; }
  // O(1): a compare in the flattened chain of bases.
  bool isSubclassOf(const ClassInfo& other) const noexcept {
    return other.depth_ <= depth_ && chain_[other.depth_] == &other;
  }
  // The size of one object of the class itself (not of what it owns on the heap).
  size_t instanceSize() const noexcept { return instanceSize_; }

  const Member* findMember(std::string_view name) const noexcept;
  const Member* findStatic(std::string_view name) const noexcept;
  // Instance member names in declaration order, base class first.
  const std::vector<std::string>& memberNames() const noexcept { return memberNames_; }
  const std::vector<std::string>& staticNames() const noexcept { return staticNames_; }

  bool canConstruct() const noexcept { return static_cast<bool>(constructor_); }
  const Signature& constructorSignature() const noexcept { return constructorSignature_; }
  ObjectPtr construct(Args args) const;

  // Static access by name. Reading a static method gives a function value; reading an
  // unknown name gives null; writing or calling one is an error.
  Value getStatic(std::string_view name) const;
  void setStatic(std::string_view name, const Value& value) const;
  Value callStatic(std::string_view name, Args args) const;

 private:
  std::string name_;
  const ClassInfo* base_;
  Constructor constructor_;
  std::vector<Member> members_;
  std::unordered_map<std::string, const Member*, StringHash, std::equal_to<>> instance_;
  std::unordered_map<std::string, const Member*, StringHash, std::equal_to<>> statics_;
  std::vector<std::string> memberNames_;
  std::vector<std::string> staticNames_;
  std::vector<const ClassInfo*> chain_;  // the root class first, this class last
  size_t depth_ = 0;                     // index of this class in chain_
  size_t instanceSize_ = 0;
  Signature constructorSignature_;
};

// Base of every host class that scripts can see.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  virtual const ClassInfo& classInfo() const = 0;
  virtual std::string toString() const;

  // Access by name: reading a property runs its getter, reading a method gives a function
  // bound to this object, writing a property runs its setter, writing a plain field stores.
  // Reading an unknown name gives null; writing one is an error unless the class takes
  // dynamic fields.
  Value get(std::string_view name);
  void set(std::string_view name, const Value& value);
  Value call(std::string_view name, Args args);
  bool hasMember(std::string_view name) const;

  // Whether scripts are handed another object in this one's place: then `out` is that object,
  // or null for nothing at all. The real stage does this, so that scripts only ever hold the
  // container that stands for it.
  virtual bool standInForScripts(ObjectPtr& out) const {
    (void)out;
    return false;
  }

  // The object that owns this one and keeps it alive for as long as it lives itself (a node
  // and its document's store), or null. Handles to such an object share the owner's ownership,
  // and a script holds it through its owner, with no release of its own.
  virtual Object* keptAliveBy() const noexcept { return nullptr; }
  // Host memory the object holds beyond its own size, told to the script collector when the
  // object first reaches a script, so that dropping it is paced like dropping as much Lua memory.
  virtual size_t scriptWeight() const noexcept { return 0; }
  // A handle to this object: shared with its owner when it has one.
  ObjectPtr self();

 protected:
  // Classes whose objects take fields that their class does not declare override these.
  virtual bool getDynamic(std::string_view name, Value& out);
  virtual bool setDynamic(std::string_view name, const Value& value);
};

// A function that calls `member` with `self` as receiver.
FunctionPtr bindMethod(const ObjectPtr& self, const Member& member);
FunctionPtr bindStatic(const Member& member);

// Member access by name on any value that has members: objects and classes. Records answer
// their fields too, so that callers can treat a record like a plain object.
Value getMember(const Value& target, std::string_view name);
void setMember(const Value& target, std::string_view name, const Value& value);
Value callMember(const Value& target, std::string_view name, Args args);

// An enum value: its enum's name, its constructor and the constructor's arguments.
class EnumValue {
 public:
  EnumValue(std::string enumName, std::string constructor, int index, std::vector<Value> params)
      : enumName(std::move(enumName)),
        constructor(std::move(constructor)),
        index(index),
        params(std::move(params)) {}
  std::string enumName;
  std::string constructor;
  int index;
  std::vector<Value> params;
};

}  // namespace brindle

// Declares the reflection hooks of a host class; the class's .cpp defines staticClassInfo()
// with a ClassBuilder table.
#define BRINDLE_OBJECT                                                                    \
 public:                                                                                  \
  static const ::brindle::ClassInfo& staticClassInfo();                                   \
  const ::brindle::ClassInfo& classInfo() const override { return staticClassInfo(); }
