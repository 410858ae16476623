#pragma once

#include <string>

namespace brindle::web {

// The method of a request: get, post, or custom(name) for any other.
struct HTTPMethod {
  enum class Kind { get, post, custom };
  Kind kind = Kind::get;
  std::string name;  // the method as sent, for custom

  static HTTPMethod get() { return {Kind::get, "GET"}; }
  static HTTPMethod post() { return {Kind::post, "POST"}; }
  static HTTPMethod custom(std::string name) { return {Kind::custom, std::move(name)}; }

  // "GET", "POST" or the custom name.
  const std::string& text() const noexcept { return name; }
  bool isHead() const noexcept { return kind == Kind::custom && name == "HEAD"; }
};

}  // namespace brindle::web
