#pragma once

#include "core/Object.h"
#include "core/Record.h"

namespace brindle::api {

// The network tables of `Lib.Sys`: `Net` (Socket, Host) and `SSL` (Socket, Certificate, Key). The sockets they
// make are listed in the instance record's `sockets` while they are open.
class LuaSysNet : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr netTable(const RecordPtr& instance);
  static RecordPtr sslTable(const RecordPtr& instance);
  // The two hooks that keep `instance`'s `sockets` up to date: { connect, close }.
  static std::pair<FunctionPtr, FunctionPtr> socketHooks(const RecordPtr& instance);
};

}  // namespace brindle::api
