#include "core/ClassRegistry.h"

#include <algorithm>
#include <mutex>

namespace brindle {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<const ClassInfo*> classes;
};

// Built by the first class that registers, so it outlives every class that is a static.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void ClassRegistry::add(const ClassInfo* info) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.push_back(info);
}

void ClassRegistry::remove(const ClassInfo* info) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.erase(std::remove(r.classes.begin(), r.classes.end(), info), r.classes.end());
}

std::vector<const ClassInfo*> ClassRegistry::all() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.classes;
}

}  // namespace brindle
