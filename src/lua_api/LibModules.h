#pragma once

#include <span>

#include "host/DefaultLuaVars.h"

namespace brindle::api {

// The entries of the global `Lib`: one line per module, in the order `Lib` lists them. The
// boot and the test and benchmark mains install them with `install`.
class LibModules {
 public:
  static std::span<const hlua::DefaultLuaVars::Module> entries();
  // Hands the entries (and the project database hook) to the default globals.
  static void install();
};

}  // namespace brindle::api
