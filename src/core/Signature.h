#pragma once

#include <string>
#include <vector>

namespace brindle {

// A type as an editor of scripts names it ("integer", "string", a host class's name; "" for no
// value), made when asked for (core/LuaTypeName.h).
using TypeName = std::string (*)();

// What is known of the types of a host callable or member: its parameters, its result (a
// field's or property's type), and whether it takes a raw argument list instead of typed
// parameters. `known` is false where nothing was recorded.
struct Signature {
  std::vector<TypeName> params;
  TypeName result = nullptr;
  bool variadic = false;
  bool known = false;
};

}  // namespace brindle
