/*
 * Builds the records through which module tables hand classes to scripts. The class entries start
 * from a `new` function and the class info, static entries from the class info alone, and
 * eventEntry() adds constants to either kind.
 */
#include "lua_api/ModuleEntries.h"

#include <cctype>
#include <map>
#include <mutex>

namespace brindle::api {

FunctionPtr constructorOf(const ClassInfo& ci) {
  static std::mutex mutex;
  static std::map<const ClassInfo*, FunctionPtr> made;
  std::lock_guard lock(mutex);
  // The lookup inserts a null pointer for a class not seen before, which the next line fills while
  // the lock is still held.
  FunctionPtr& f = made[&ci];
  if (!f) f = makeFunction([&ci](Args a) -> Value { return ci.construct(a); });
  return f;
}

RecordPtr classEntry(const ClassInfo& ci, std::initializer_list<Record::Field> extra) {
  return classEntry(ci, constructorOf(ci), extra);
}

RecordPtr classEntry(const ClassInfo& ci, FunctionPtr construct,
                     std::initializer_list<Record::Field> extra) {
  auto r = Record::make({{"new", std::move(construct)}, {"_", &ci}});
  for (const auto& f : extra) r->set(f.first, f.second);
  return r;
}

RecordPtr staticEntry(const ClassInfo& ci, std::initializer_list<Record::Field> extra) {
  auto r = Record::make({{"_", &ci}});
  for (const auto& f : extra) r->set(f.first, f.second);
  return r;
}

// "CLOSE_2" passes; "Close" fails at its second character, and "_A", "2D" and the empty string
// fail the first test.
bool isConstantName(const std::string& name) {
  if (name.empty() || !std::isupper(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (!std::isupper(u) && !std::isdigit(u) && c != '_') return false;
  }
  return true;
}

RecordPtr eventEntry(const ClassInfo& ci, bool constructible) {
  auto r = constructible ? classEntry(ci) : staticEntry(ci);
  for (const std::string& name : ci.staticNames()) {
    if (isConstantName(name)) r->set(name, ci.getStatic(name));
  }
  return r;
}

RecordPtr constants(std::initializer_list<Record::Field> fields) {
  return Record::make(fields);
}

}  // namespace brindle::api
