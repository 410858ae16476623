/*
 * Resolves the entry points in list order through the given lookup and stops at the first absent
 * one, leaving later pointers null; `lookup` itself must not be null.
 */
#include "platform/display/display3D/GLFunctions.h"

namespace brindle::display3D {

bool GLFunctions::load(void* (*lookup)(const char*), const char** missing) {
#define BRINDLE_GL_LOAD(type, name)                                  \
  name = reinterpret_cast<type>(lookup("gl" #name));                \
  if (!name) {                                                       \
    if (missing) *missing = "gl" #name;                              \
    return false;                                                    \
  }
  BRINDLE_GL_FUNCTIONS(BRINDLE_GL_LOAD)
#undef BRINDLE_GL_LOAD
  return true;
}

}  // namespace brindle::display3D
