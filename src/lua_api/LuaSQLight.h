#pragma once

#include "core/Object.h"
#include "core/Record.h"

namespace brindle::api {

// `Lib.SQLight`: scripts open their own SQLite databases. Each connection is listed in the
// `openedConnections` of the instance that opened it until it is closed, and the instance
// manager closes what is still listed when the instance ends.
class LuaSQLight : public Object {
  BRINDLE_OBJECT
 public:
  // A fresh table for the instance whose record is `instance`.
  static RecordPtr getDeclaration(const RecordPtr& instance);
};

}  // namespace brindle::api
