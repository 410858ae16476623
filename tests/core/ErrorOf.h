#pragma once

#include <functional>
#include <string>

#include "core/Error.h"

namespace brindle {

// The message of the error that `f` raises, or "(no error)": error texts read as a table.
inline std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.message();
  }
  return "(no error)";
}

}  // namespace brindle
