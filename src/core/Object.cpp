/*
 * Resolves members by name for host classes and the values that refer to them. A ClassInfo copies
 * its base's instance tables into its own when built, so a lookup is one hash find; Object's get,
 * set and call look there first and turn to the dynamic hooks only for undeclared names. Methods
 * read as values become function objects that point at the Member, and getMember, setMember and
 * callMember choose the route by the kind of the target.
 */
#include "core/Object.h"

#include "core/Array.h"
#include "core/ClassRegistry.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/Record.h"

namespace brindle {

ClassInfo::ClassInfo(std::string name, const ClassInfo* base, Constructor constructor,
                     std::vector<Member> members, size_t instanceSize,
                     Signature constructorSignature)
    : name_(std::move(name)),
      base_(base),
      constructor_(std::move(constructor)),
      members_(std::move(members)),
      instanceSize_(instanceSize),
      constructorSignature_(std::move(constructorSignature)) {
  if (base_) {
    // The chain lists the classes from the root down, and depth_ is this class's index in it. For
    // Derived on a root Base, the chain is {Base, Derived} and the depth 1:
    // Derived.isSubclassOf(Base) compares chain_[0] with Base, while Base.isSubclassOf(Derived)
    // stops at 1 <= 0.
    chain_ = base_->chain_;
    depth_ = base_->depth_ + 1;
    // Base members first; a member of the same name here overrides the inherited one.
    instance_ = base_->instance_;
    memberNames_ = base_->memberNames_;
  }
  chain_.push_back(this);
  for (Member& m : members_) m.owner = this;
  // The tables store pointers into members_, so that vector must not change after this, and a base
  // must outlive its subclasses, whose instance_ copies point into it. Statics start empty: they
  // are not inherited.
  for (const Member& m : members_) {
    auto& table = m.isStatic ? statics_ : instance_;
    auto& names = m.isStatic ? staticNames_ : memberNames_;
    auto [it, inserted] = table.emplace(m.name, &m);
    // An override takes over the table entry but adds no second name, so it is listed once, at the
    // base member's position.
    if (!inserted) {
      it->second = &m;
    } else {
      names.push_back(m.name);
    }
  }
  ClassRegistry::add(this);
}

ClassInfo::~ClassInfo() {
  ClassRegistry::remove(this);
}

const Member* ClassInfo::findMember(std::string_view name) const noexcept {
  auto it = instance_.find(name);
  return it == instance_.end() ? nullptr : it->second;
}

const Member* ClassInfo::findStatic(std::string_view name) const noexcept {
  auto it = statics_.find(name);
  return it == statics_.end() ? nullptr : it->second;
}

ObjectPtr ClassInfo::construct(Args args) const {
  if (!constructor_) throw Error("Class " + name_ + " cannot be constructed");
  return constructor_(args);
}

Value ClassInfo::getStatic(std::string_view name) const {
  const Member* m = findStatic(name);
  if (!m) return {};
  if (m->kind == Member::Kind::Method) return bindStatic(*m);
  return m->get(nullptr);
}

void ClassInfo::setStatic(std::string_view name, const Value& value) const {
  const Member* m = findStatic(name);
  if (!m) throw Error("Class " + name_ + " has no static field " + std::string(name));
  if (!m->set) throw Error("Static field " + std::string(name) + " of " + name_ + " is read-only");
  m->set(nullptr, value);
}

Value ClassInfo::callStatic(std::string_view name, Args args) const {
  const Member* m = findStatic(name);
  if (!m) throw Error("Class " + name_ + " has no static function " + std::string(name));
  if (m->kind == Member::Kind::Method) return m->call(nullptr, args);
  // A static field may hold a function, so a name that is no method is read first and its value
  // called.
  Value f = m->get(nullptr);
  if (!f.isFunction()) throw Error(std::string(name) + " of " + name_ + " is not a function");
  return f.function()->call(args);
}

ObjectPtr Object::self() {
  // The aliasing constructor points at this object but counts references on the owner, so a handle
  // to a part keeps the owner alive. Without an owner, the object itself must already be held by a
  // shared_ptr, or shared_from_this throws.
  if (Object* owner = keptAliveBy()) return ObjectPtr(owner->shared_from_this(), this);
  return shared_from_this();
}

std::string Object::toString() const { return "[" + classInfo().name() + "]"; }

Value Object::get(std::string_view name) {
  if (const Member* m = classInfo().findMember(name)) {
    if (m->kind == Member::Kind::Method) return bindMethod(self(), *m);
    return m->get(this);
  }
  Value out;
  getDynamic(name, out);
  return out;
}

void Object::set(std::string_view name, const Value& value) {
  if (const Member* m = classInfo().findMember(name)) {
    if (!m->set) {
      throw Error("Field " + std::string(name) + " of " + classInfo().name() + " is read-only");
    }
    m->set(this, value);
    return;
  }
  if (!setDynamic(name, value)) {
    throw Error(classInfo().name() + " has no field " + std::string(name));
  }
}

Value Object::call(std::string_view name, Args args) {
  if (const Member* m = classInfo().findMember(name)) {
    if (m->kind == Member::Kind::Method) return m->call(this, args);
    // A declared member that holds no function falls through to the error below; dynamic fields
    // are not tried for it.
    Value f = m->get(this);
    if (auto fn = f.function()) return fn->call(args);
  } else {
    Value f;
    if (getDynamic(name, f) && f.isFunction()) return f.function()->call(args);
  }
  throw Error(classInfo().name() + " has no method " + std::string(name));
}

bool Object::hasMember(std::string_view name) const { return classInfo().findMember(name); }

bool Object::getDynamic(std::string_view, Value&) { return false; }
bool Object::setDynamic(std::string_view, const Value&) { return false; }

namespace {

class BoundMethod final : public Function {
 public:
  BoundMethod(ObjectPtr self, const Member& member) : self_(std::move(self)), member_(member) {}
  Value call(Args args) override { return member_.call(self_.get(), args); }
  // The same method read twice from the same object is the same function.
  bool equals(const Function& other) const noexcept override {
    // Each read makes a new BoundMethod, so equality compares the receiver and the Member's
    // address, not the wrapper.
    auto* o = dynamic_cast<const BoundMethod*>(&other);
    return o && o->self_ == self_ && &o->member_ == &member_;
  }

 private:
  ObjectPtr self_;
  const Member& member_;
};

class StaticFunction final : public Function {
 public:
  explicit StaticFunction(const Member& member) : member_(member) {}
  Value call(Args args) override { return member_.call(nullptr, args); }
  bool equals(const Function& other) const noexcept override {
    auto* o = dynamic_cast<const StaticFunction*>(&other);
    return o && &o->member_ == &member_;
  }

 private:
  // A reference, not a copy: the Member must outlive this function.
  const Member& member_;
};

}  // namespace

FunctionPtr bindMethod(const ObjectPtr& self, const Member& member) {
  return std::make_shared<BoundMethod>(self, member);
}

FunctionPtr bindStatic(const Member& member) { return std::make_shared<StaticFunction>(member); }

Value getMember(const Value& target, std::string_view name) {
  if (auto o = target.object()) return o->get(name);
  if (auto c = target.classInfo()) return c->getStatic(name);
  if (auto r = target.record()) return r->get(name);
  // Only null is an error here; other kinds without members read as null.
  if (target.isNull()) throw Error("Cannot read field " + std::string(name) + " of null");
  return {};
}

void setMember(const Value& target, std::string_view name, const Value& value) {
  if (auto o = target.object()) return o->set(name, value);
  if (auto c = target.classInfo()) return c->setStatic(name, value);
  if (auto r = target.record()) return r->set(name, value);
  // Unlike a read, a write to any other kind is an error, null or not, so that a value is not
  // dropped silently.
  throw Error("Cannot set field " + std::string(name) + " of " + kindName(target.kind()));
}

Value callMember(const Value& target, std::string_view name, Args args) {
  if (auto o = target.object()) return o->call(name, args);
  if (auto c = target.classInfo()) return c->callStatic(name, args);
  if (auto r = target.record()) {
    if (auto f = r->get(name).function()) return f->call(args);
    throw Error("Field " + std::string(name) + " is not a function");
  }
  throw Error("Cannot call method " + std::string(name) + " of " + kindName(target.kind()));
}

}  // namespace brindle
