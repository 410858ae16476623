#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Object.h"
#include "core/Record.h"
#include "core/Value.h"

namespace brindle {

// Writes LuaCATS annotations (the Lua language server's type comments) of everything scripts
// reach: the global `Lib` with every module table as an instance gets it, and every host class
// of the reflection registry with its fields, properties, methods and statics, typed from the
// binding tables. An editor with the language server then completes and checks scripts.
//
// Files: "Lib.lua" (the global and its modules), "Lib.<Module>.lua" for each module's entries,
// and "classes.lua" for the host classes. They are Lua (comments and one assignment) and pass
// `luac -p` and `luacheck`.
class TypeEmitter {
 public:
  // Writes the files into the folder `out` (made when missing); the number of files.
  static size_t write(const std::string& out);

  // The annotation text of one module table, as "Lib.<name>.lua" holds it; `type` gets the
  // table's type name.
  std::string moduleText(const std::string& name, const Value& table, std::string& type);
  // The annotation text of every class registered by now, built until no new one appears.
  std::string classesText();

 private:
  // The type of `value` at `path` ("Lib.Sys.Thread"); classes for the records met on the way
  // go to `blocks_`.
  std::string typeOf(const std::string& path, const Value& value);
  std::string recordType(const std::string& path, const RecordPtr& record);
  static std::string functionType(const Signature& s, const std::string& self);
  static std::string classText(const ClassInfo& info);

  std::map<std::string, std::string> blocks_;  // the class block of each table, by its path
};

}  // namespace brindle
