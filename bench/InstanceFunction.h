#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Function.h"
#include "core/Value.h"

namespace hlua {
class LuaManager;
}

namespace brindle::bench {

// Brindle's side of a script benchmark: a script instance with the whole Lib, through the same
// binding as an application's, in which `chunk` runs once and returns the function that each
// round calls. A round takes back an integer (-1 for none); the instance's errors are kept for
// error(). The instance ends with the object.
class InstanceFunction {
 public:
  explicit InstanceFunction(const std::string& chunk);
  ~InstanceFunction();
  InstanceFunction(const InstanceFunction&) = delete;
  InstanceFunction& operator=(const InstanceFunction&) = delete;

  const std::string& error() const { return error_; }
  int64_t run(Args arguments);

 private:
  std::shared_ptr<hlua::LuaManager> manager_;
  RecordPtr instance_;
  FunctionPtr fn_;
  std::string error_;
};

}  // namespace brindle::bench
