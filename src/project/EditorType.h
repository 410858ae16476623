#pragma once

#include <string_view>

#include "core/Object.h"

namespace brindle {

// The kind of editor that suits a project file: an enumeration without arguments. Its
// constructors are the static members of this class, looked up by name.
class EditorType : public Object {
  BRINDLE_OBJECT
 public:
  enum Index { LUA_SCRIPT = 0, JAVA_SCRIPT = 1, TEXT = 2, XML = 3, UNKNOWN = 4 };

  // The one value of each constructor, so that values compare by identity too.
  static EnumPtr get(Index index);
  // The constructor of that name, or null.
  static EnumPtr byName(std::string_view name);
};

}  // namespace brindle
