#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace brindle {

class Object;
class Record;
class Array;
class Bytes;
class Function;
class ClassInfo;
class EnumValue;

using ObjectPtr = std::shared_ptr<Object>;
using RecordPtr = std::shared_ptr<Record>;
using ArrayPtr = std::shared_ptr<Array>;
using BytesPtr = std::shared_ptr<Bytes>;
using FunctionPtr = std::shared_ptr<Function>;
using EnumPtr = std::shared_ptr<const EnumValue>;
using StringPtr = std::shared_ptr<const std::string>;

enum class Kind : uint8_t {
  Null,
  Bool,
  Int,
  Float,
  String,
  Bytes,
  Array,
  Record,
  Object,
  Function,
  Class,
  Enum,
};

const char* kindName(Kind kind);

// The dynamically typed value of the system. Copying a value shares strings, containers and
// objects; it never copies their contents.
class Value {
 public:
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : v_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) noexcept : v_(static_cast<int64_t>(i)) {}
  template <std::floating_point T>
  Value(T d) noexcept : v_(static_cast<double>(d)) {}
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);
  Value(StringPtr s);
  Value(BytesPtr b);
  Value(ArrayPtr a);
  Value(RecordPtr r);
  Value(FunctionPtr f);
  Value(const ClassInfo* c) noexcept;
  Value(const ClassInfo& c) noexcept : Value(&c) {}
  Value(EnumPtr e);
  template <class T>
    requires std::derived_from<T, Object>
  Value(std::shared_ptr<T> o) {
    if constexpr (std::same_as<T, Bytes>) {
      if (o) v_ = BytesPtr(std::move(o));
    } else {
      if (o) v_ = ObjectPtr(std::move(o));
    }
  }
  template <class T>
  Value(T*) = delete;  // no accidental pointer-to-bool conversions

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool isNull() const noexcept { return kind() == Kind::Null; }
  bool isBool() const noexcept { return kind() == Kind::Bool; }
  bool isInt() const noexcept { return kind() == Kind::Int; }
  bool isFloat() const noexcept { return kind() == Kind::Float; }
  bool isNumber() const noexcept { return isInt() || isFloat(); }
  bool isString() const noexcept { return kind() == Kind::String; }
  bool isRecord() const noexcept { return kind() == Kind::Record; }
  bool isArray() const noexcept { return kind() == Kind::Array; }
  bool isFunction() const noexcept { return kind() == Kind::Function; }
  bool isObject() const noexcept { return kind() == Kind::Object; }
  bool isClass() const noexcept { return kind() == Kind::Class; }

  // Lenient conversions: they never fail. Strings are parsed as numbers where a number is
  // asked for; anything unparsable is 0.
  bool toBool() const noexcept;
  int64_t toInt() const noexcept;
  double toFloat() const noexcept;
  // The one string form of every value, used for traces, logs and messages.
  std::string toString() const;

  // Exact accessors: null (or an empty pointer) when the value is of another kind.
  bool boolValue() const noexcept { return isBool() && std::get<bool>(v_); }
  int64_t intValue() const noexcept { return isInt() ? std::get<int64_t>(v_) : 0; }
  double floatValue() const noexcept { return isFloat() ? std::get<double>(v_) : 0.0; }
  // The string's bytes; the empty string for any other kind.
  const std::string& str() const noexcept;
  StringPtr stringPtr() const noexcept;
  RecordPtr record() const noexcept;
  ArrayPtr array() const noexcept;
  FunctionPtr function() const noexcept;
  BytesPtr bytes() const noexcept;
  ObjectPtr object() const noexcept;  // bytes count as objects here
  const ClassInfo* classInfo() const noexcept;
  EnumPtr enumValue() const noexcept;

  // The object cast to a host class, or null.
  template <class T>
  std::shared_ptr<T> as() const noexcept {
    return std::dynamic_pointer_cast<T>(object());
  }

  // Raw pointer of the shared part (string, container, object, function, class), or null.
  const void* identity() const noexcept;

 private:
  std::variant<std::monostate, bool, int64_t, double, StringPtr, BytesPtr, ArrayPtr, RecordPtr,
               ObjectPtr, FunctionPtr, const ClassInfo*, EnumPtr>
      v_;
};

using Args = std::span<const Value>;

// Host equality: nulls are equal, numbers compare numerically across integer and float,
// strings by content, functions by their own equality, everything else by identity.
bool same(const Value& a, const Value& b) noexcept;
inline bool operator==(const Value& a, const Value& b) noexcept { return same(a, b); }

// A shared null for functions that return references.
const Value& nullValue() noexcept;

// Shortest text that reads back as the same double; integral values print without a
// fraction ("1"), non-finite ones as "NaN", "Infinity" and "-Infinity".
std::string formatFloat(double d);

}  // namespace brindle
