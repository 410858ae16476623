#pragma once

#include <atomic>
#include <mutex>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace brindle {

// A record built on first use. Module tables with hundreds of entries cost every script
// instance that never touches them; handed to Lua, a lazy record becomes a table that fills
// itself when it is first read, written or iterated.
class LazyRecord : public Object {
  BRINDLE_OBJECT
 public:
  explicit LazyRecord(std::function<RecordPtr()> build) : build_(std::move(build)) {}
  static ObjectPtr make(std::function<RecordPtr()> build) {
    return std::make_shared<LazyRecord>(std::move(build));
  }

  // The record, built by the first caller.
  RecordPtr record();

 protected:
  bool getDynamic(std::string_view name, Value& out) override;
  bool setDynamic(std::string_view name, const Value& value) override;

 private:
  // Built once, under the mutex; read without it once `built_` says so. (A once_flag costs a
  // futex wake-up at every first use, and every page's instance makes a few of these.)
  std::mutex mutex_;
  std::atomic<bool> built_{false};
  std::function<RecordPtr()> build_;
  RecordPtr record_;
};

}  // namespace brindle
