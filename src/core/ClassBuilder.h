/*
 * Turns C++ members of a host class into a table of closures that take an Object pointer and
 * script values. Each call in the chain wraps one member, with its conversions from Convert.h and
 * a signature, and appends it to a list. build then moves everything collected into a ClassInfo,
 * so it comes last and is called once per builder.
 */
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Convert.h"
#include "core/LuaTypeName.h"
#include "core/Object.h"

namespace brindle {

// Splits a member function pointer into result and parameter types. B is separate from C because a
// method inherited from a base has the base in its pointer type, yet is called on a C.
template <class C, class M>
struct MethodTraits;
template <class C, class B, class R, class... A>
struct MethodTraits<C, R (B::*)(A...)> {
  static Signature signature() { return signatureOf<R, A...>(); }
  static Value invoke(R (B::*m)(A...), C& obj, Args args) {
    // The explicit R keeps a reference result a reference until toValue converts it.
    return invokeWith<R, A...>([&](auto&&... a) -> R { return (obj.*m)(std::forward<decltype(a)>(a)...); },
                               args, std::index_sequence_for<A...>{});
  }
};
// A pointer to a const member function is a different type, so it needs a specialization of its
// own.
template <class C, class B, class R, class... A>
struct MethodTraits<C, R (B::*)(A...) const> {
  static Signature signature() { return signatureOf<R, A...>(); }
  static Value invoke(R (B::*m)(A...) const, C& obj, Args args) {
    return invokeWith<R, A...>([&](auto&&... a) -> R { return (obj.*m)(std::forward<decltype(a)>(a)...); },
                               args, std::index_sequence_for<A...>{});
  }
};

// Builds the ClassInfo of host class C as one table, a line per member:
//
//   static const ClassInfo info = ClassBuilder<Timer>("Timer")
//       .base<EventDispatcher>()
//       .constructor<double, int>()
//       .field("delay", &Timer::delay)
//       .property("running", &Timer::running)
//       .method("start", &Timer::start)
//       .build();
template <class C>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name) : name_(std::move(name)) {}

  template <class B>
  ClassBuilder& base() {
    // Catches a wrong base at compile time. Just the address of B's class information is stored,
    // so that must outlive the ClassInfo built here.
    static_assert(std::is_base_of_v<B, C>);
    base_ = &B::staticClassInfo();
    return *this;
  }

  // A constructor taking positional arguments converted to A...
  template <class... A>
  ClassBuilder& constructor() {
    constructor_ = [](Args args) -> ObjectPtr {
      return makeWith<A...>(args, std::index_sequence_for<A...>{});
    };
    constructorSignature_ = signatureOf<std::shared_ptr<C>, A...>();
    return *this;
  }
  // For construction that positional conversion can't express: ctor gets the raw argument list,
  // and the signature says so. A later constructor call replaces an earlier one.
  ClassBuilder& constructor(ClassInfo::Constructor ctor) {
    constructor_ = std::move(ctor);
    constructorSignature_ = signatureOf<std::shared_ptr<C>, Args>();
    return *this;
  }

  // A plain field: reading and writing go straight to the storage.
  template <class B, class T>
  ClassBuilder& field(const char* name, T B::*p) {
    Member m = make(name, Member::Kind::Field, false);
    m.signature = signatureOf<Decay<T>>();
    m.get = [p](Object* o) { return toValue(self(o).*p); };
    // A const field gets no setter, since assigning to it would not compile. Atomic fields work
    // too: their conversion loads the value on reading and gives a plain T to assign on writing.
    if constexpr (!std::is_const_v<T>) {
      m.set = [p](Object* o, const Value& v) { self(o).*p = Conv<Decay<T>>::from(v); };
    }
    return add(std::move(m));
  }

  // A property: a getter (member function or callable taking C&) and an optional setter.
  template <class G>
  ClassBuilder& property(const char* name, G getter) {
    // With no setter given, set is left as make created it.
    Member m = make(name, Member::Kind::Property, false);
    m.get = getterOf(getter);
    m.signature = getterSignature<G>();
    return add(std::move(m));
  }
  template <class G, class S>
  ClassBuilder& property(const char* name, G getter, S setter) {
    Member m = make(name, Member::Kind::Property, false);
    m.get = getterOf(getter);
    m.signature = getterSignature<G>();
    m.set = setterOf(setter);
    return add(std::move(m));
  }

  // A method: a member function pointer with converted arguments, or a callable taking
  // (C&, Args).
  template <class M>
  ClassBuilder& method(const char* name, M m) {
    Member member = make(name, Member::Kind::Method, false);
    // Member functions get their arguments converted one by one from their parameter types; other
    // callables receive the list as it is. An overloaded member function has no single type to
    // deduce M from, so it must be cast or wrapped in a lambda.
    if constexpr (std::is_member_function_pointer_v<M>) {
      member.call = [m](Object* o, Args args) { return MethodTraits<C, M>::invoke(m, self(o), args); };
      member.signature = MethodTraits<C, M>::signature();
    } else {
      member.call = [m](Object* o, Args args) { return toValueOrNull(m, self(o), args); };
      member.signature = signatureOf<decltype(m(std::declval<C&>(), std::declval<Args>())), Args>();
    }
    return add(std::move(member));
  }

  // The closures keep the pointer itself, so the storage must live as long as the ClassInfo does.
  template <class T>
  ClassBuilder& staticField(const char* name, T* p) {
    Member m = make(name, Member::Kind::Field, true);
    m.signature = signatureOf<Decay<T>>();
    m.get = [p](Object*) { return toValue(*p); };
    if constexpr (!std::is_const_v<T>) {
      m.set = [p](Object*, const Value& v) { *p = Conv<Decay<T>>::from(v); };
    }
    return add(std::move(m));
  }
  template <class G>
  ClassBuilder& staticProperty(const char* name, G getter) {
    Member m = make(name, Member::Kind::Property, true);
    m.get = [getter](Object*) { return toValue(getter()); };
    m.signature = signatureOf<decltype(getter())>();
    return add(std::move(m));
  }
  template <class G, class S>
  ClassBuilder& staticProperty(const char* name, G getter, S setter) {
    Member m = make(name, Member::Kind::Property, true);
    m.get = [getter](Object*) { return toValue(getter()); };
    m.signature = signatureOf<decltype(getter())>();
    // The setter receives the unconverted value and must convert it itself, as a callable given to
    // property does.
    m.set = [setter](Object*, const Value& v) { setter(v); };
    return add(std::move(m));
  }
  template <class F>
  ClassBuilder& staticMethod(const char* name, F f) {
    Member m = make(name, Member::Kind::Method, true);
    // fn gives the callable typed argument conversion and its signature. The closure holds it by
    // shared pointer, so copies of the member call the same function object and share any state it
    // has.
    auto callable = fn(std::move(f));
    m.signature = callable->signature();
    m.call = [callable](Object*, Args args) { return callable->call(args); };
    return add(std::move(m));
  }

  // The member added last reads its table arguments in place (see Member).
  ClassBuilder& readingTablesInPlace() {
    // Must directly follow the call that added the member: it marks the last one in the list, and
    // back() on an empty list is undefined.
    members_.back().readsTablesInPlace = true;
    return *this;
  }

  ClassInfo build() {
    return ClassInfo(std::move(name_), base_, std::move(constructor_), std::move(members_), sizeof(C),
                     std::move(constructorSignature_));
  }

 private:
  // An unchecked cast: the caller must pass an object that really is a C, and not null.
  static C& self(Object* o) { return *static_cast<C*>(o); }

  template <class... A, size_t... I>
  static ObjectPtr makeWith([[maybe_unused]] Args args, std::index_sequence<I...>) {
    // Arguments past the end of the list convert from null, so with constructor<double, int>, a
    // call with just 2.5 passes 2.5 and 0. Extra arguments are ignored.
    return std::make_shared<C>(arg<A>(args, I)...);
  }

  template <class F>
  static Value toValueOrNull(const F& f, C& obj, Args args) {
    // A void call can't be passed to toValue, so it is made on its own and null is returned.
    if constexpr (std::is_void_v<decltype(f(obj, args))>) {
      f(obj, args);
      return {};
    } else {
      return toValue(f(obj, args));
    }
  }

  template <class G>
  static Signature getterSignature() {
    if constexpr (std::is_member_function_pointer_v<G>) {
      return signatureOf<decltype((std::declval<C&>().*std::declval<G>())())>();
    } else {
      return signatureOf<decltype(std::declval<G&>()(std::declval<C&>()))>();
    }
  }

  template <class G>
  static std::function<Value(Object*)> getterOf(G getter) {
    if constexpr (std::is_member_function_pointer_v<G>) {
      return [getter](Object* o) { return toValue((self(o).*getter)()); };
    } else {
      return [getter](Object* o) { return toValue(getter(self(o))); };
    }
  }

  // Left undefined so that a member setter of another shape, such as one with two parameters,
  // fails to compile. The setter's own result type is free, as the result is dropped.
  template <class T>
  struct SetterArg;
  template <class B, class R, class T>
  struct SetterArg<R (B::*)(T)> {
    using type = Decay<T>;
  };

  template <class S>
  static std::function<void(Object*, const Value&)> setterOf(S setter) {
    // A member setter gets the value converted to its parameter type, stripped of const and
    // reference, so one taking const std::string& converts to a std::string. A callable gets the
    // raw value.
    if constexpr (std::is_member_function_pointer_v<S>) {
      using T = typename SetterArg<S>::type;
      return [setter](Object* o, const Value& v) { (self(o).*setter)(Conv<T>::from(v)); };
    } else {
      return [setter](Object* o, const Value& v) { setter(self(o), v); };
    }
  }

  static Member make(const char* name, Member::Kind kind, bool isStatic) {
    Member m;
    m.name = name;
    m.kind = kind;
    m.isStatic = isStatic;
    return m;
  }
  ClassBuilder& add(Member m) {
    members_.push_back(std::move(m));
    return *this;
  }

  std::string name_;
  // Stays null for a class that names no base.
  const ClassInfo* base_ = nullptr;
  ClassInfo::Constructor constructor_;
  Signature constructorSignature_;
  std::vector<Member> members_;
};

}  // namespace brindle
