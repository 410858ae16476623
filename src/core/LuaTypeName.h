#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/Object.h"
#include "core/Value.h"

// The types of host members and functions as an editor of scripts names them (LuaCATS): the
// binding tables record them beside each member, and the type annotations for editors are
// written from them. Names are made when asked for, so that a class may name classes whose
// registration is built later.
namespace brindle {

template <class T, class = void>
struct LuaTypeName {
  static std::string name() { return "any"; }
};

template <class T>
constexpr TypeName typeNameOf() {
  return &LuaTypeName<std::remove_cvref_t<T>>::name;
}

template <>
struct LuaTypeName<void> {
  static std::string name() { return ""; }
};
template <>
struct LuaTypeName<bool> {
  static std::string name() { return "boolean"; }
};
template <class T>
struct LuaTypeName<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string name() { return "integer"; }
};
template <class T>
struct LuaTypeName<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static std::string name() { return "number"; }
};
template <>
struct LuaTypeName<std::string> {
  static std::string name() { return "string"; }
};
template <>
struct LuaTypeName<std::string_view> {
  static std::string name() { return "string"; }
};
template <>
struct LuaTypeName<const char*> {
  static std::string name() { return "string"; }
};
template <>
struct LuaTypeName<RecordPtr> {
  static std::string name() { return "table"; }
};
template <>
struct LuaTypeName<ArrayPtr> {
  static std::string name() { return "any[]"; }
};
template <>
struct LuaTypeName<FunctionPtr> {
  static std::string name() { return "function"; }
};
template <>
struct LuaTypeName<const ClassInfo*> {
  static std::string name() { return "table"; }
};
template <class T>
struct LuaTypeName<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static std::string name() {
    if constexpr (requires { T::staticClassInfo(); }) {
      return T::staticClassInfo().name();
    } else {
      return "any";
    }
  }
};
template <class T>
struct LuaTypeName<std::optional<T>> {
  static std::string name() { return LuaTypeName<T>::name() + "?"; }
};
template <class T>
struct LuaTypeName<std::vector<T>> {
  static std::string name() { return LuaTypeName<T>::name() + "[]"; }
};
template <class T>
struct LuaTypeName<std::atomic<T>> {
  static std::string name() { return LuaTypeName<T>::name(); }
};

// The signature of a callable R(A...): a raw argument list (one `Args` parameter) is variadic.
template <class R, class... A>
Signature signatureOf() {
  Signature s;
  s.known = true;
  s.result = typeNameOf<R>();
  if constexpr (sizeof...(A) == 1 && (std::is_same_v<std::remove_cvref_t<A>, Args> && ...)) {
    s.variadic = true;
  } else {
    s.params = {typeNameOf<A>()...};
  }
  return s;
}

}  // namespace brindle
