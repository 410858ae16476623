/*
 * Dynamic reads and writes both go through record(), which builds the record on the first call and
 * returns that same one from then on.
 */
#include "core/LazyRecord.h"

#include "core/ClassBuilder.h"

namespace brindle {

const ClassInfo& LazyRecord::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LazyRecord>("LazyRecord").build();
  return info;
}

RecordPtr LazyRecord::record() {
  if (built_.load(std::memory_order_acquire)) return record_;
  std::lock_guard guard(mutex_);
  if (!built_.load(std::memory_order_relaxed)) {
    // A builder that throws leaves the record unbuilt: the next use tries again.
    RecordPtr made = build_ ? build_() : nullptr;
    // With no builder, or a null from it, a fresh record stands in.
    record_ = made ? std::move(made) : Record::make();
    build_ = nullptr;
    // Stored last: a thread whose acquire load sees true is thereby sure to see record_ filled in.
    built_.store(true, std::memory_order_release);
  }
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
