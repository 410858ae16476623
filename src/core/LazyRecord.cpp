#include "core/LazyRecord.h"

#include "core/ClassBuilder.h"

namespace brindle {

const ClassInfo& LazyRecord::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LazyRecord>("LazyRecord").build();
  return info;
}

RecordPtr LazyRecord::record() {
  std::call_once(once_, [this] {
    record_ = build_ ? build_() : nullptr;
    if (!record_) record_ = Record::make();
    build_ = nullptr;
  });
  return record_;
}

bool LazyRecord::getDynamic(std::string_view name, Value& out) {
  const Value* v = record()->find(name);
  if (v) out = *v;
  return v != nullptr;
}

bool LazyRecord::setDynamic(std::string_view name, const Value& value) {
  record()->set(name, value);
  return true;
}

}  // namespace brindle
