#pragma once

#include "core/Object.h"
#include "core/Record.h"

namespace brindle::api {

// The host's reflection class, reached from scripts as `Lib.Reflect._`.
class Reflect : public Object {
  BRINDLE_OBJECT
 public:
  static Value field(const Value& o, const std::string& name);
  static void setField(const Value& o, const std::string& name, const Value& value);
  static bool hasField(const Value& o, const std::string& name);
  static bool deleteField(const Value& o, const std::string& name);
  static ArrayPtr fields(const Value& o);
  static Value callMethod(const Value& o, const Value& func, const ArrayPtr& args);
  static bool isFunction(const Value& v) { return v.isFunction(); }
  static bool isObject(const Value& v);
  static bool isEnumValue(const Value& v) { return v.kind() == Kind::Enum; }
  static int compare(const Value& a, const Value& b);
  static bool compareMethods(const Value& a, const Value& b);
  static Value copy(const Value& o);
  static FunctionPtr makeVarArgs(const FunctionPtr& f);
};

// `Lib.Reflect`: a guarded call by name, and the reflection class.
class LuaReflect : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr getDeclaration();
  // Calls `object.methodName(args...)`; any failure goes to `onError` (its string form) and
  // gives null.
  static Value callMethodSafe(const Value& object, const std::string& methodName,
                              const ArrayPtr& args, const FunctionPtr& onError);
};

}  // namespace brindle::api
