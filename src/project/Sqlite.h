#pragma once

#include <memory>
#include <string>

#include "core/Function.h"
#include "core/Object.h"

namespace brindle {

class SqliteConnection;

// Opens SQLite databases. Static only.
class Sqlite : public Object {
  BRINDLE_OBJECT
 public:
  static std::shared_ptr<SqliteConnection> open(const std::string& file);

  // The primitives of the glue module "sqlite3", resolved once. A primitive that the module
  // lacks is a function that raises the lookup error when it is called.
  struct Primitives {
    FunctionPtr connect;
    FunctionPtr close;
    FunctionPtr request;
    FunctionPtr lastInsertId;
    FunctionPtr resultNext;
    FunctionPtr resultGetLength;
    FunctionPtr resultGetNfields;
    FunctionPtr resultGet;
    FunctionPtr resultGetInt;
    FunctionPtr resultGetFloat;
    FunctionPtr releaseResult;
    FunctionPtr blobOpen;
    FunctionPtr blobSize;
    FunctionPtr blobClose;
    FunctionPtr blobRead;
    FunctionPtr blobWrite;
  };
  static const Primitives& primitives();
};

}  // namespace brindle
