#include "core/Convert.h"

namespace brindle {

double numberFromString(const std::string& s, bool& ok, bool& isInt, int64_t& i);

void throwConversion(const char* expected, const Value& got) {
  throw Error(std::string(expected) + " expected, got " + kindName(got.kind()));
}

double numberFrom(const Value& v, bool& isInt, int64_t& asInt) {
  switch (v.kind()) {
    case Kind::Int: isInt = true; asInt = v.intValue(); return static_cast<double>(asInt);
    case Kind::Float: isInt = false; return v.floatValue();
    case Kind::Bool: isInt = true; asInt = v.boolValue(); return static_cast<double>(asInt);
    case Kind::Null: isInt = true; asInt = 0; return 0;
    case Kind::String: {
      bool ok;
      double d = numberFromString(v.str(), ok, isInt, asInt);
      if (ok) return d;
      break;
    }
    default: break;
  }
  throwConversion("number", v);
}

RecordPtr Conv<RecordPtr>::from(const Value& v) {
  if (v.isNull()) return nullptr;
  if (auto r = v.record()) return r;
  // A script's empty table crosses as an empty array; where a record is asked for it is one.
  if (auto a = v.array(); a && a->empty()) return Record::make();
  throwConversion("record", v);
}

ArrayPtr Conv<ArrayPtr>::from(const Value& v) {
  if (v.isNull()) return nullptr;
  if (auto a = v.array()) return a;
  if (auto r = v.record(); r && r->empty()) return Array::make();
  throwConversion("array", v);
}

}  // namespace brindle
