/*
 * Gives scripts by-name access to values of several kinds: records, host objects and classes.
 * Reflect holds the plain operations, which try those kinds in turn and have a quiet answer for
 * most others. LuaReflect adds a call that keeps failures away from the caller: it looks the
 * method up, lets Reflect::callMethod place the receiver, and reports what was thrown.
 */
#include "lua_api/LuaReflect.h"

#include "core/ClassBuilder.h"
#include "core/Trace.h"

namespace brindle::api {

const ClassInfo& Reflect::staticClassInfo() {
  // getProperty and setProperty are bound to the same functions as field and setField, so a change
  // to either function changes both names.
  static const ClassInfo info = ClassBuilder<Reflect>("Reflect")
                                    .staticMethod("field", &Reflect::field)
                                    .staticMethod("setField", &Reflect::setField)
                                    .staticMethod("getProperty", &Reflect::field)
                                    .staticMethod("setProperty", &Reflect::setField)
                                    .staticMethod("hasField", &Reflect::hasField)
                                    .staticMethod("deleteField", &Reflect::deleteField)
                                    .staticMethod("fields", &Reflect::fields)
                                    .staticMethod("callMethod", &Reflect::callMethod)
                                    .staticMethod("isFunction", &Reflect::isFunction)
                                    .staticMethod("isObject", &Reflect::isObject)
                                    .staticMethod("isEnumValue", &Reflect::isEnumValue)
                                    .staticMethod("compare", &Reflect::compare)
                                    .staticMethod("compareMethods", &Reflect::compareMethods)
                                    .staticMethod("copy", &Reflect::copy)
                                    .staticMethod("makeVarArgs", &Reflect::makeVarArgs)
                                    .build();
  return info;
}

// Reading by name goes through a property's getter; a plain field is read as it is stored.
Value Reflect::field(const Value& o, const std::string& name) {
  if (o.isNull()) return {};
  return getMember(o, name);
}

void Reflect::setField(const Value& o, const std::string& name, const Value& value) {
  setMember(o, name, value);
}

bool Reflect::hasField(const Value& o, const std::string& name) {
  // A record answers for its own keys, an object for its members and a class for its statics;
  // other kinds, null included, have no fields.
  if (auto r = o.record()) return r->has(name);
  if (auto obj = o.object()) return obj->hasMember(name);
  if (auto c = o.classInfo()) return c->findStatic(name) != nullptr;
  return false;
}

bool Reflect::deleteField(const Value& o, const std::string& name) {
  // Only a record can lose a field. Objects and classes are left untouched and answer false.
  if (auto r = o.record()) return r->remove(name);
  return false;
}

ArrayPtr Reflect::fields(const Value& o) {
  // The array is new on each call, so a caller may change it freely. A value of another kind gives
  // an empty array, not null.
  auto out = Array::make();
  if (auto r = o.record()) {
    for (const auto& f : *r) out->push(f.first);
  } else if (auto obj = o.object()) {
    for (const auto& n : obj->classInfo().memberNames()) out->push(n);
  } else if (auto c = o.classInfo()) {
    for (const auto& n : c->staticNames()) out->push(n);
  }
  return out;
}

Value Reflect::callMethod(const Value& o, const Value& func, const ArrayPtr& args) {
  auto f = func.function();
  if (!f) throw Error("Not a function");
  std::vector<Value> list;
  // A script function takes its receiver as first argument; host methods are bound already.
  if (!o.isNull() && !f->origin().isNull()) list.push_back(o);
  // A null `args` counts as no arguments. With receiver o and args [1, 2], a script function is
  // called with (o, 1, 2) and a host method with (1, 2).
  if (args) list.insert(list.end(), args->begin(), args->end());
  return f->call(list);
}

bool Reflect::isObject(const Value& v) {
  // Strings and bytes count as objects here; enum values fall to the default and don't.
  switch (v.kind()) {
    case Kind::String:
    case Kind::Bytes:
    case Kind::Array:
    case Kind::Record:
    case Kind::Object:
    case Kind::Class:
      return true;
    default:
      return false;
  }
}

int Reflect::compare(const Value& a, const Value& b) {
  // Equality is settled first, so the tests below only choose between 1 and -1: 3 against 2.5
  // gives 1, "a" against "b" gives -1. Values of unlike kinds give -1 whichever comes first, so
  // that result says "different", not "smaller".
  if (same(a, b)) return 0;
  if (a.isNumber() && b.isNumber()) return a.toFloat() > b.toFloat() ? 1 : -1;
  if (a.isString() && b.isString()) return a.str() > b.str() ? 1 : -1;
  return -1;
}

bool Reflect::compareMethods(const Value& a, const Value& b) {
  return a.isFunction() && b.isFunction() && same(a, b);
}

Value Reflect::copy(const Value& o) {
  // Only a record is duplicated; any other value, an array too, is returned as it was given.
  if (auto r = o.record()) return std::make_shared<Record>(*r);
  return o;
}

FunctionPtr Reflect::makeVarArgs(const FunctionPtr& f) {
  if (!f) throw Error("Not a function");
  return makeFunction([f](Args args) {
    // The wrapped function gets exactly one argument, an array of all that was passed: a call with
    // (1, 2) reaches f as ([1, 2]), and a call with nothing as an empty array.
    const Value all[] = {Value(std::make_shared<Array>(args))};
    return f->call(all);
  });
}

const ClassInfo& LuaReflect::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<LuaReflect>("LuaReflect")
          .staticMethod("getDeclaration", [] { return LuaReflect::getDeclaration(); })
          .staticMethod("callMethodSafe", &LuaReflect::callMethodSafe)
          .build();
  return info;
}

Value LuaReflect::callMethodSafe(const Value& object, const std::string& methodName,
                                 const ArrayPtr& args, const FunctionPtr& onError) {
  try {
    // These checks throw inside the try on purpose, so a null object or a wrong name reaches
    // onError in the same way as a failure within the method.
    if (object.isNull()) throw Error("Cannot call " + methodName + " of null");
    Value method = getMember(object, methodName);
    if (!method.function()) throw Error(methodName + " is not a method");
    // As callMethod: a method written in Lua gets the object as its receiver.
    return Reflect::callMethod(object, method, args);
  } catch (const std::exception& e) {
    if (onError) {
      // The handler may fail as well. That second failure is only traced, which keeps the promise
      // that the caller sees no such exception.
      try {
        const Value message[] = {Value(errorValue(e).toString())};
        onError->call(message);
      } catch (const std::exception& inner) {
        BRINDLE_TRACE("LuaReflect", inner.what());
      }
    }
    // A failed call and a method that returns null look alike to the caller; only onError tells
    // them apart.
    return {};
  }
}

RecordPtr LuaReflect::getDeclaration() {
  return Record::make({
      {"callMethodSafe", fn(&LuaReflect::callMethodSafe)},
      {"_", &Reflect::staticClassInfo()},
  });
}

}  // namespace brindle::api
