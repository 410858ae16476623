/*
 * Converts, prints and compares values that hold one of several kinds. Conversions switch on the
 * kind and fall back to a default instead of failing, and strings go through parseNumber, which
 * tries hexadecimal integers, then decimal integers, then floats. The pointer accessors return
 * null when the kind does not fit. Comparison treats numbers by value across integer and float,
 * strings and enums by content, functions through their own equals, and the remaining reference
 * kinds by identity.
 */
#include "core/Value.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace brindle {

namespace {

// Parses the whole of `s` (blanks around it allowed) as a number, the way Lua reads numerals.
bool parseNumber(const std::string& s, bool& isInt, int64_t& i, double& d) {
  // On failure the outputs may be unset or half filled, and i is set only for integers, so callers
  // must test the result and then isInt.
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') ++begin;
  if (!*begin) return false;
  auto restIsBlank = [](const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return *p == 0;
  };
  // Integers are decimal, or hexadecimal after "0x" (wrapping around, as Lua's do); a leading
  // zero is no octal prefix. Anything else is tried as a float, hexadecimal ones included.
  const char* digits = begin + (*begin == '-' || *begin == '+');
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    uint64_t a = 0;
    const char* p = digits + 2;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
      int h = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
      // Unsigned arithmetic wraps modulo 2^64, so "0xffffffffffffffff" comes out as -1.
      a = a * 16 + static_cast<uint64_t>(h);
    }
    // Text with more after the hex digits falls through: for "0x1.8" the decimal attempt stops at
    // the "x", and strtod then reads 1.5.
    if (p != digits + 2 && restIsBlank(p)) {
      isInt = true;
      // Negating while still unsigned avoids signed overflow; "-0x10" becomes -16.
      i = static_cast<int64_t>(*begin == '-' ? uint64_t{0} - a : a);
      d = static_cast<double>(i);
      return true;
    }
  }
  char* end = nullptr;
  errno = 0;
  long long ll = std::strtoll(begin, &end, 10);
  // An out-of-range integer sets errno and is read again as a float, so "9223372036854775808"
  // gives about 9.22e18.
  if (end != begin && errno == 0 && restIsBlank(end)) {
    isInt = true;
    i = ll;
    d = static_cast<double>(ll);
    return true;
  }
  d = std::strtod(begin, &end);
  if (end == begin || !restIsBlank(end)) return false;
  isInt = false;
  return true;
}

}  // namespace

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Int: return "integer";
    case Kind::Float: return "float";
    case Kind::String: return "string";
    case Kind::Bytes: return "bytes";
    case Kind::Array: return "array";
    case Kind::Record: return "record";
    case Kind::Object: return "object";
    case Kind::Function: return "function";
    case Kind::Class: return "class";
    case Kind::Enum: return "enum";
  }
  return "?";
}

// A null C string becomes an empty string, still of kind String, whereas a null StringPtr leaves
// the value null.
Value::Value(const char* s) : v_(std::make_shared<const std::string>(s ? s : "")) {}
Value::Value(std::string s) : v_(std::make_shared<const std::string>(std::move(s))) {}
Value::Value(std::string_view s) : v_(std::make_shared<const std::string>(s)) {}
Value::Value(StringPtr s) {
  // Storing a null pointer would make a value of kind String whose text str() would read through
  // null. The pointer constructors below guard for the same reason.
  if (s) v_ = std::move(s);
}
Value::Value(BytesPtr b) {
  if (b) v_ = std::move(b);
}
Value::Value(ArrayPtr a) {
  if (a) v_ = std::move(a);
}
Value::Value(RecordPtr r) {
  if (r) v_ = std::move(r);
}
Value::Value(FunctionPtr f) {
  if (f) v_ = std::move(f);
}
Value::Value(const ClassInfo* c) noexcept {
  if (c) v_ = c;
}
Value::Value(EnumPtr e) {
  if (e) v_ = std::move(e);
}

bool Value::toBool() const noexcept {
  switch (kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Int: return std::get<int64_t>(v_) != 0;
    case Kind::Float: return std::get<double>(v_) != 0.0;
    // "true", "1" and "0.5" are true; "0", "yes" and the empty string are false, since text that
    // is no number counts as zero.
    case Kind::String: return str() == "true" || toFloat() != 0.0;
    // Containers count as true even when empty.
    default: return true;
  }
}

int64_t Value::toInt() const noexcept {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Kind::Int: return std::get<int64_t>(v_);
    case Kind::Float: {
      double d = std::get<double>(v_);
      // Casting a double that does not fit int64_t is undefined, so NaN, infinities and magnitudes
      // from 9.2e18, just under 2^63, give 0. The cast below drops the fraction: -2.7 becomes -2.
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
      return static_cast<int64_t>(d);
    }
    case Kind::String: {
      bool isInt;
      int64_t i;
      double d;
      if (!parseNumber(str(), isInt, i, d)) return 0;
      // Float text takes the Float case above, so "3.9" gives 3 and "1e30" gives 0. The recursion
      // is one level deep.
      return isInt ? i : Value(d).toInt();
    }
    default: return 0;
  }
}

double Value::toFloat() const noexcept {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Kind::Int: return static_cast<double>(std::get<int64_t>(v_));
    case Kind::Float: return std::get<double>(v_);
    case Kind::String: {
      bool isInt;
      int64_t i;
      double d;
      return parseNumber(str(), isInt, i, d) ? d : 0.0;
    }
    default: return 0.0;
  }
}

std::string formatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // Whole numbers below 1e15 print without a fraction or exponent: 3.0 gives "3" and -0.0 gives
  // "0". The bound also keeps the cast in range.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    return std::to_string(static_cast<int64_t>(d));
  }
  char buf[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, at
  // most 24 characters, so the buffer always suffices and the error code needs no check.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

std::string Value::toString() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::get<bool>(v_) ? "true" : "false";
    case Kind::Int: return std::to_string(std::get<int64_t>(v_));
    case Kind::Float: return formatFloat(std::get<double>(v_));
    case Kind::String: return str();
    case Kind::Bytes: return std::get<BytesPtr>(v_)->toString();
    case Kind::Array: {
      std::string out = "[";
      bool first = true;
      for (const Value& item : *std::get<ArrayPtr>(v_)) {
        if (!first) out += ",";
        first = false;
        // Nested strings are written bare, without quotes or escapes, so the array of "a,b" and
        // "c" prints as [a,b,c] and cannot be parsed back reliably.
        out += item.toString();
      }
      return out + "]";
    }
    case Kind::Record: {
      const Record& r = *std::get<RecordPtr>(v_);
      if (r.empty()) return "{}";
      std::string out = "{ ";
      bool first = true;
      for (const auto& [name, value] : r) {
        if (!first) out += ", ";
        first = false;
        out += name + " : " + value.toString();
      }
      return out + " }";
    }
    case Kind::Object: return std::get<ObjectPtr>(v_)->toString();
    case Kind::Function: return "<function>";
    case Kind::Class: return std::get<const ClassInfo*>(v_)->name();
    case Kind::Enum: {
      const EnumValue& e = *std::get<EnumPtr>(v_);
      if (e.params.empty()) return e.constructor;
      std::string out = e.constructor + "(";
      for (size_t i = 0; i < e.params.size(); ++i) {
        if (i) out += ",";
        out += e.params[i].toString();
      }
      return out + ")";
    }
  }
  return "";
}

const std::string& Value::str() const noexcept {
  // A static, so the reference returned for other kinds stays valid.
  static const std::string empty;
  return isString() ? *std::get<StringPtr>(v_) : empty;
}
StringPtr Value::stringPtr() const noexcept { return isString() ? std::get<StringPtr>(v_) : nullptr; }
RecordPtr Value::record() const noexcept { return isRecord() ? std::get<RecordPtr>(v_) : nullptr; }
ArrayPtr Value::array() const noexcept { return isArray() ? std::get<ArrayPtr>(v_) : nullptr; }
FunctionPtr Value::function() const noexcept {
  return isFunction() ? std::get<FunctionPtr>(v_) : nullptr;
}
BytesPtr Value::bytes() const noexcept {
  if (kind() == Kind::Bytes) return std::get<BytesPtr>(v_);
  // A byte buffer may be held as a plain object, so the cast finds it there too; object() below
  // offers the opposite view.
  if (isObject()) return std::dynamic_pointer_cast<Bytes>(std::get<ObjectPtr>(v_));
  return nullptr;
}
ObjectPtr Value::object() const noexcept {
  if (isObject()) return std::get<ObjectPtr>(v_);
  // Cast by hand: clang settles the implicit conversion while Bytes is still incomplete.
  if (kind() == Kind::Bytes) return std::static_pointer_cast<Object>(std::get<BytesPtr>(v_));
  return nullptr;
}
const ClassInfo* Value::classInfo() const noexcept {
  return isClass() ? std::get<const ClassInfo*>(v_) : nullptr;
}
EnumPtr Value::enumValue() const noexcept {
  return kind() == Kind::Enum ? std::get<EnumPtr>(v_) : nullptr;
}

const void* Value::identity() const noexcept {
  switch (kind()) {
    // The address of the string object, not of its text: equal strings held separately have
    // different identities.
    case Kind::String: return std::get<StringPtr>(v_).get();
    case Kind::Bytes: return std::get<BytesPtr>(v_).get();
    case Kind::Array: return std::get<ArrayPtr>(v_).get();
    case Kind::Record: return std::get<RecordPtr>(v_).get();
    case Kind::Object: return std::get<ObjectPtr>(v_).get();
    case Kind::Function: return std::get<FunctionPtr>(v_).get();
    case Kind::Class: return std::get<const ClassInfo*>(v_);
    case Kind::Enum: return std::get<EnumPtr>(v_).get();
    default: return nullptr;
  }
}

bool same(const Value& a, const Value& b) noexcept {
  Kind ka = a.kind(), kb = b.kind();
  // Tested before the kinds are compared, so 1 equals 1.0. Two integers are compared exactly
  // because doubles merge neighbours above 2^53; NaN equals nothing, itself included.
  if (a.isNumber() && b.isNumber()) {
    if (ka == Kind::Int && kb == Kind::Int) return a.intValue() == b.intValue();
    return a.toFloat() == b.toFloat();
  }
  if (ka != kb) return false;
  switch (ka) {
    case Kind::Null: return true;
    case Kind::Bool: return a.boolValue() == b.boolValue();
    case Kind::String: return a.str() == b.str();
    case Kind::Function: return a.function()->equals(*b.function());
    case Kind::Enum: {
      // The pointers returned here are temporaries, but a and b still own the enums, so the
      // references stay valid.
      const EnumValue &x = *a.enumValue(), &y = *b.enumValue();
      if (&x == &y) return true;
      if (x.enumName != y.enumName || x.index != y.index || x.params.size() != y.params.size())
        return false;
      // Parameters follow these same rules: 1 matches 1.0, but two separate arrays with equal
      // items do not match.
      for (size_t i = 0; i < x.params.size(); ++i)
        if (!same(x.params[i], y.params[i])) return false;
      return true;
    }
    default: return a.identity() == b.identity();
  }
}

const Value& nullValue() noexcept {
  // One object for the whole process, which lets Record::get return a reference for a missing
  // field.
  static const Value null;
  return null;
}

double numberFromString(const std::string& s, bool& ok, bool& isInt, int64_t& i) {
  double d = 0;
  // Check ok before using the result: for "12abc" ok is false although d already holds 12.
  ok = parseNumber(s, isInt, i, d);
  return d;
}

}  // namespace brindle
