#include <cstdio>
#include <cstdlib>

#include "app/Brindle.h"
#include "host/LuaLib.h"

int main() {
  int code = 1;
  try {
    hlua::LuaLib::primitives();  // a missing engine module or primitive fails here, at start
    code = ApplicationMain::main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Threads of scripts and servers may still run: end the process without unwinding statics
  // under them.
  std::_Exit(code);
}
