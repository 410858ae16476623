#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/LuaTypeName.h"
#include "core/Object.h"
#include "core/Record.h"
#include "core/Value.h"

// Conversions between values and C++ types, used by every binding table. A missing argument
// is null; null converts to 0, false, the empty string or an empty pointer.
namespace brindle {

[[noreturn]] void throwConversion(const char* expected, const Value& got);
// A number from a numeric value, a boolean or a numeric string; an error for anything else.
double numberFrom(const Value& v, bool& isInt, int64_t& asInt);

template <class T, class = void>
struct Conv;

template <>
struct Conv<Value> {
  static const Value& from(const Value& v) { return v; }
  static Value to(Value v) { return v; }
};

template <>
struct Conv<bool> {
  static bool from(const Value& v) { return v.toBool(); }
  static Value to(bool b) { return b; }
};

template <class T>
struct Conv<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T from(const Value& v) {
    if (v.isInt()) return static_cast<T>(v.intValue());
    if (v.isNull()) return 0;
    bool isInt;
    int64_t i;
    double d = numberFrom(v, isInt, i);
    if (isInt) return static_cast<T>(i);
    if (!std::isfinite(d)) return 0;
    // Towards zero; numbers past the 64-bit range saturate rather than overflow the cast.
    if (d >= 9223372036854775807.0) return static_cast<T>(INT64_MAX);
    if (d <= -9223372036854775808.0) return static_cast<T>(INT64_MIN);
    return static_cast<T>(static_cast<int64_t>(d));
  }
  static Value to(T i) { return static_cast<int64_t>(i); }
};

template <class T>
struct Conv<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T from(const Value& v) {
    if (v.isFloat()) return static_cast<T>(v.floatValue());
    if (v.isInt()) return static_cast<T>(v.intValue());
    if (v.isNull()) return 0;
    bool isInt;
    int64_t i;
    return static_cast<T>(numberFrom(v, isInt, i));
  }
  static Value to(T d) { return static_cast<double>(d); }
};

template <>
struct Conv<std::string> {
  static std::string from(const Value& v) { return v.isString() ? v.str() : v.isNull() ? std::string() : v.toString(); }
  static Value to(std::string s) { return Value(std::move(s)); }
};

template <>
struct Conv<RecordPtr> {
  static RecordPtr from(const Value& v);
  static Value to(RecordPtr r) { return r; }
};

template <>
struct Conv<ArrayPtr> {
  static ArrayPtr from(const Value& v);
  static Value to(ArrayPtr a) { return a; }
};

template <>
struct Conv<FunctionPtr> {
  static FunctionPtr from(const Value& v) {
    if (v.isNull()) return nullptr;
    if (auto f = v.function()) return f;
    throwConversion("function", v);
  }
  static Value to(FunctionPtr f) { return f; }
};

template <>
struct Conv<const ClassInfo*> {
  static const ClassInfo* from(const Value& v) {
    if (v.isNull()) return nullptr;
    if (auto c = v.classInfo()) return c;
    throwConversion("class", v);
  }
  static Value to(const ClassInfo* c) { return c; }
};

template <class T>
struct Conv<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static std::shared_ptr<T> from(const Value& v) {
    if (v.isNull()) return nullptr;
    if (auto p = v.as<T>()) return p;
    if constexpr (requires { T::staticClassInfo(); }) {
      throwConversion(T::staticClassInfo().name().c_str(), v);
    } else {
      throwConversion("object", v);
    }
  }
  static Value to(std::shared_ptr<T> p) { return Value(std::move(p)); }
};

template <class T>
struct Conv<std::optional<T>> {
  static std::optional<T> from(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return Conv<T>::from(v);
  }
  static Value to(const std::optional<T>& o) { return o ? Conv<T>::to(*o) : Value(); }
};

template <class T>
struct Conv<std::vector<T>> {
  static std::vector<T> from(const Value& v) {
    std::vector<T> out;
    if (auto a = Conv<ArrayPtr>::from(v)) {
      out.reserve(a->size());
      for (const Value& item : *a) out.push_back(Conv<T>::from(item));
    }
    return out;
  }
  static Value to(const std::vector<T>& items) {
    auto a = std::make_shared<Array>();
    a->items().reserve(items.size());
    for (const T& item : items) a->push(Conv<T>::to(item));
    return a;
  }
};

template <class T>
struct Conv<std::atomic<T>> {
  static T from(const Value& v) { return Conv<T>::from(v); }
  static Value to(const std::atomic<T>& a) { return Conv<T>::to(a.load()); }
};

template <class T>
using Decay = std::remove_cvref_t<T>;

// The argument at `index` converted to T; null past the end of the list.
template <class T>
decltype(auto) arg(Args args, size_t index) {
  return Conv<Decay<T>>::from(index < args.size() ? args[index] : nullValue());
}

template <class T>
Value toValue(T&& v) {
  return Conv<Decay<T>>::to(std::forward<T>(v));
}

// Calls `f` with the arguments converted to its parameter types; a void result is null.
template <class R, class... A, class F, size_t... I>
Value invokeWith(F&& f, [[maybe_unused]] Args args, std::index_sequence<I...>) {
  if constexpr (sizeof...(A) == 1 && (std::is_same_v<Decay<A>, Args> && ...)) {
    if constexpr (std::is_void_v<R>) {
      f(args);
      return {};
    } else {
      return toValue(f(args));
    }
  } else if constexpr (std::is_void_v<R>) {
    f(arg<A>(args, I)...);
    return {};
  } else {
    return toValue(f(arg<A>(args, I)...));
  }
}

// The unboxed form of a parameter or result type: booleans, integers of any width and floats.
template <class T>
constexpr ScalarType scalarTypeOf() {
  if constexpr (std::is_void_v<T>) {
    return ScalarType::None;
  } else if constexpr (std::is_same_v<Decay<T>, bool>) {
    return ScalarType::Bool;
  } else if constexpr (std::is_integral_v<Decay<T>>) {
    return ScalarType::Int;
  } else {
    return ScalarType::Float;
  }
}

// The argument converted as Conv<T>::from converts a value of the scalar's own type.
template <class T>
Decay<T> fromScalar(const Scalar& s) {
  using D = Decay<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return s.b;
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<D>(s.i);
  } else {
    return static_cast<D>(s.d);
  }
}

template <class T>
Scalar toScalar(const T& v) {
  Scalar s{};
  if constexpr (std::is_same_v<Decay<T>, bool>) {
    s.b = v;
  } else if constexpr (std::is_integral_v<Decay<T>>) {
    s.i = static_cast<int64_t>(v);
  } else {
    s.d = static_cast<double>(v);
  }
  return s;
}

// The parts of a host callable's type that binding tables use: its signature, the call with
// converted arguments, and, for a callable of booleans and numbers only, the unboxed call.
template <class R, class... A>
struct CallableParts {
  using Result = R;
  static constexpr bool kScalarResult = std::is_void_v<R> || std::is_arithmetic_v<Decay<R>>;
  static constexpr bool kScalarParams = (std::is_arithmetic_v<Decay<A>> && ...);
  static constexpr bool kScalar =
      sizeof...(A) <= ScalarEntry::kMaxParams && kScalarResult && kScalarParams;
  static Signature signature() { return signatureOf<R, A...>(); }
  template <class F>
  static Value invoke(F& f, Args args) {
    return invokeWith<R, A...>(f, args, std::index_sequence_for<A...>{});
  }
  template <class F>
  static Scalar invokeScalar(F& f, [[maybe_unused]] const Scalar* args) {
    return invokeScalarWith(f, args, std::index_sequence_for<A...>{});
  }
  static constexpr ScalarEntry scalarEntry(Scalar (*call)(Function&, const Scalar*)) {
    ScalarEntry entry;
    entry.count = static_cast<uint8_t>(sizeof...(A));
    [[maybe_unused]] size_t i = 0;
    ((entry.params[i++] = scalarTypeOf<A>()), ...);
    entry.result = scalarTypeOf<R>();
    entry.call = call;
    return entry;
  }

 private:
  template <class F, size_t... I>
  static Scalar invokeScalarWith(F& f, [[maybe_unused]] const Scalar* args,
                                 std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      f(fromScalar<A>(args[I])...);
      return Scalar{};
    } else {
      return toScalar(f(fromScalar<A>(args[I])...));
    }
  }
};

template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...) const> : CallableParts<R, A...> {};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...)> : CallableParts<R, A...> {};
template <class R, class... A>
struct CallableTraits<R (*)(A...)> : CallableParts<R, A...> {};

// A host function value from a typed callable: `fn([](double a, double b) { return a + b; })`.
// A callable taking `Args` gets the raw argument list.
template <class F>
class TypedFunction final : public Function {
 public:
  explicit TypedFunction(F f) : f_(std::move(f)) {}
  Value call(Args args) override { return CallableTraits<F>::invoke(f_, args); }
  Signature signature() const override { return CallableTraits<F>::signature(); }
  const ScalarEntry* scalarEntry() const noexcept override {
    if constexpr (CallableTraits<F>::kScalar) {
      static constexpr ScalarEntry entry =
          CallableTraits<F>::scalarEntry(&TypedFunction::callScalar);
      return &entry;
    } else {
      return nullptr;
    }
  }

 private:
  static Scalar callScalar(Function& self, const Scalar* args) {
    return CallableTraits<F>::invokeScalar(static_cast<TypedFunction&>(self).f_, args);
  }

  F f_;
};

template <class F>
FunctionPtr fn(F f) {
  return std::make_shared<TypedFunction<F>>(std::move(f));
}

}  // namespace brindle
